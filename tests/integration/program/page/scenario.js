// Calls the program's own commands through the real bridge, as the program's page does, and
// reports each check as one line "CHECK <name> ok|<detail>" through the test command "report";
// ends the program through process|exit with code 0.
// The driver writes fixture.json beside this file: the folders and the archive server it made.
const V = window.__VH_INTERNALS__;

const report = (line) => V.invoke('report', { line });
const check = (name, ok, detail) =>
  report(`CHECK ${name} ${ok ? 'ok' : JSON.stringify(detail === undefined ? null : detail)}`);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

async function errorOf(promise) {
  try {
    return `<resolved ${JSON.stringify(await promise)}>`;
  } catch (e) {
    return e;
  }
}

async function answerOf(promise) {
  try {
    return { ok: await promise };
  } catch (e) {
    return { err: e };
  }
}

// Every payload of one event, with a way to wait for the one that ends a run.
async function collect(event) {
  const payloads = [];
  const waiters = [];
  const handler = V.transformCallback((e) => {
    payloads.push(e.payload);
    for (const w of waiters.splice(0)) w();
  });
  await V.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
  const until = async (done, ms = 5000) => {
    const deadline = Date.now() + ms;
    while (!done(payloads) && Date.now() < deadline) {
      await new Promise((r) => {
        waiters.push(r);
        setTimeout(r, 100);
      });
    }
    return done(payloads);
  };
  return { payloads, until };
}

const EMPTY = { default_install_path: '', installed_games: [] };

async function configChecks(fx) {
  const first = await V.invoke('get_config', {});
  check('get_config_first_start_empty', same(first, EMPTY), first);

  // The array form is accepted and read back in the object form.
  await V.invoke('save_config', { config: ['/array/form', [['g-a', '/array/form/A']]] });
  const fromArray = await V.invoke('get_config', {});
  check('save_config_array_form', same(fromArray, {
    default_install_path: '/array/form',
    installed_games: [{ uuid: 'g-a', path: '/array/form/A' }],
  }), fromArray);

  const saved = await answerOf(V.invoke('save_config', { config: fx.config }));
  check('save_config_answers_null', same(saved, { ok: null }), saved);
  const read = await V.invoke('get_config', {});
  check('get_config_round_trip', same(read, fx.config), read);

  // A refused argument writes nothing: the driver finds the configuration above on disk.
  const errors = [
    ['save_config_null', { config: null },
     'invalid args `config` for command `save_config`: invalid type: null, expected struct AppConfig'],
    ['save_config_games_map', { config: { default_install_path: '/x', installed_games: {} } },
     'invalid args `config` for command `save_config`: invalid type: map, expected a sequence'],
    ['save_config_missing', {},
     'invalid args `config` for command `save_config`: command save_config missing required key config'],
  ];
  for (const [name, args, expected] of errors) {
    const e = await errorOf(V.invoke('save_config', args));
    check(name, e === expected, e);
  }
  const after = await V.invoke('get_config', {});
  check('refused_save_keeps_config', same(after, fx.config), after);
}

// A value nested far deeper than the host's JSON handling can take is refused before any
// command runs, and the program goes on answering. The bridge's invoke cannot write such a value,
// so each message is posted as raw text, as any script in the page could.
async function deepValueChecks(fx) {
  const deep = '['.repeat(200000) + ']'.repeat(200000);
  const expected = { err: 'invalid call message: JSON nested deeper than 128 levels' };
  const doors = [
    ['deep_save_config', 'save_config', `{"config":${deep}}`],
    ['deep_resources_close', 'plugin:resources|close', `{"rid":${deep}}`],
    ['deep_event_emit', 'plugin:event|emit', `{"event":"deep","payload":${deep}}`],
  ];
  const post = (text) => window.webkit.messageHandlers.__vh_ipc.postMessage(text);
  for (const [name, cmd, args] of doors) {
    const answer = JSON.parse(await post(`{"cmd":${JSON.stringify(cmd)},"args":${args}}`));
    const after = await answerOf(V.invoke('get_config', {}));
    check(name, same(answer, expected) && same(after, { ok: fx.config }), { answer, after });
  }
}

async function commandChecks(fx) {
  const active = await V.invoke('get_active_downloads', {});
  check('get_active_downloads_empty_at_start', Array.isArray(active) && active.length === 0, active);

  const unknownCancel = await answerOf(V.invoke('cancel_action', { id: 'no-such-game' }));
  check('cancel_unknown_id_null', same(unknownCancel, { ok: null }), unknownCancel);

  const argErrors = [
    ['cancel_missing_id', 'cancel_action', {},
     'invalid args `id` for command `cancel_action`: command cancel_action missing required key id'],
    ['cancel_number_id', 'cancel_action', { id: 5 },
     'invalid args `id` for command `cancel_action`: invalid type: integer `5`, expected a string'],
    ['cancel_bytes_payload', 'cancel_action', new Uint8Array([1, 2, 3]),
     'invalid args `id` for command `cancel_action`: command cancel_action expected a value for key id but the IPC call used a bytes payload'],
    ['delete_number_path', 'delete_directory', { path: 1.5 },
     'invalid args `path` for command `delete_directory`: invalid type: floating point `1.5`, expected a string'],
  ];
  for (const [name, command, args, expected] of argErrors) {
    const e = await errorOf(V.invoke(command, args));
    check(name, e === expected, e);
  }

  // Names are matched whole and case-sensitively; everything else is the host's not-found.
  const unknown = [['nope', 'nope'], ['other_case', 'Get_config'], ['trailing_blank', 'get_config '],
                   ['prefix', 'get_conf'], ['same_length', 'cancel_actiox'],
                   ['length_19', 'get_active_download']];
  for (const [label, name] of unknown) {
    const e = await errorOf(V.invoke(name, {}));
    check(`not_found_${label}`, e === `Command ${name} not found`, e);
  }

  const deletions = [
    ['delete_empty_path', '', 'Chemin vide'],
    ['delete_blank_path', ' \t\u3000', 'Chemin vide'],
    ['delete_on_file', fx.plainFile, 'Not a directory (os error 20)'],
    ['delete_missing', `${fx.home}/missing`, 'No such file or directory (os error 2)'],
  ];
  for (const [name, path, expected] of deletions) {
    const e = await errorOf(V.invoke('delete_directory', { path }));
    check(name, e === expected, e);
  }
  const removed = await answerOf(V.invoke('delete_directory', { path: fx.tree }));
  check('delete_tree_answers_null', same(removed, { ok: null }), removed);

  // The driver's stand-in for the desktop's opener records what it was given.
  for (const [name, path] of [['open_directory_games', fx.gamesFolder],
                              ['open_directory_option_like', '--version']]) {
    const opened = await answerOf(V.invoke('open_directory', { path }));
    check(name, same(opened, { ok: null }), opened);
  }
}

async function engineChecks(fx) {
  const id = 'g-1';
  const missingUrl = await errorOf(V.invoke('download_file', { id, path: fx.archivePath }));
  check('download_missing_url', missingUrl ===
        'invalid args `url` for command `download_file`: command download_file missing required key url',
        missingUrl);

  const missingZip = await errorOf(V.invoke('extract_file', { id, destPath: fx.gameFolder }));
  check('extract_missing_zip_path', missingZip ===
        'invalid args `zipPath` for command `extract_file`: command extract_file missing required key zipPath',
        missingZip);

  const notFound = await errorOf(V.invoke('download_file', {
    id, url: `${fx.server}/missing.tar.zst`, path: fx.archivePath,
  }));
  check('download_404', notFound === 'Échec du téléchargement : Erreur HTTP 404 Not Found', notFound);
  const afterFailure = await V.invoke('get_active_downloads', {});
  check('download_404_withdrawn', same(afterFailure, []), afterFailure);

  const downloads = await collect('download-progress');
  const extracts = await collect('extract-progress');
  const size = fx.archiveSize;

  const downloaded = await answerOf(V.invoke('download_file', {
    id, url: `${fx.server}/${fx.archiveName}`, path: fx.archivePath,
  }));
  check('download_answer', same(downloaded, { ok: `Fichier téléchargé avec succès : ${fx.archivePath}` }),
        downloaded);
  const complete = await downloads.until((p) => p.some((e) => e.downloaded === size));
  const dp = downloads.payloads;
  check('download_progress_events', complete && dp.length >= 2 &&
        dp.every((e, i) => e.id === id && e.total === size &&
                 Object.keys(e).join() === 'id,downloaded,total' &&
                 (i === 0 || e.downloaded > dp[i - 1].downloaded)) &&
        dp[dp.length - 1].downloaded === size, { count: dp.length, first: dp[0], last: dp[dp.length - 1] });

  const kept = await V.invoke('get_active_downloads', {});
  check('download_entry_kept', same(kept, [{ id, status: 'Downloading', downloaded: size, total: size,
                                             percentage: 100 }]), kept);
  const again = await errorOf(V.invoke('download_file', {
    id, url: `${fx.server}/${fx.archiveName}`, path: `${fx.archivePath}.again`,
  }));
  check('download_refused_while_kept', again === 'Un téléchargement est déjà en cours pour ce jeu', again);

  const extracted = await answerOf(V.invoke('extract_file', {
    id, zipPath: fx.archivePath, destPath: fx.gameFolder,
  }));
  check('extract_answer', same(extracted, { ok: 'Extraction terminée avec succès' }), extracted);
  const allEntries = await extracts.until((p) => p.length >= fx.entries.length);
  const ep = extracts.payloads;
  const files = ep.map((e) => e.current_file).sort();
  check('extract_progress_events', allEntries && same(files, [...fx.entries].sort()) &&
        ep.every((e) => e.id === id && Object.keys(e).join() === 'id,current_file,percentage' &&
                 typeof e.percentage === 'number' && e.percentage > 0 && e.percentage <= 100),
        ep);
  const done = await V.invoke('get_active_downloads', {});
  check('active_downloads_empty_after_extract', same(done, []), done);

  // A download held mid-body by its server: listed while it runs, gone at once on cancel, its
  // file deleted.
  const slowId = 'g-slow';
  const slow = answerOf(V.invoke('download_file', { id: slowId, url: fx.slowUrl, path: fx.slowPath }));
  const started = await downloads.until((p) => p.some((e) => e.id === slowId));
  const running = await V.invoke('get_active_downloads', {});
  check('slow_download_listed', started && running.length === 1 && running[0].id === slowId &&
        running[0].status === 'Downloading' && running[0].total === fx.slowSize &&
        running[0].downloaded > 0 && running[0].downloaded < fx.slowSize, running);
  const cancelled = await answerOf(V.invoke('cancel_action', { id: slowId }));
  const afterCancel = await V.invoke('get_active_downloads', {});
  check('cancel_running_download', same(cancelled, { ok: null }) && same(afterCancel, []),
        { cancelled, afterCancel });
  const slowAnswer = await slow;
  check('cancelled_download_answer', same(slowAnswer, { err: 'Téléchargement annulé' }), slowAnswer);
}

async function scenario() {
  const fx = await (await fetch('/fixture.json')).json();
  await configChecks(fx);
  await deepValueChecks(fx);
  await commandChecks(fx);
  await engineChecks(fx);
}

scenario()
  .catch((e) => check('scenario', false, String(e && e.stack ? e.stack : e)))
  .then(() => report('DONE'))
  .then(() => V.invoke('plugin:process|exit', { code: 0 }));
