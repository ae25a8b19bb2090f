// Calls the plug-ins through the real bridge and reports each check as one line
// "CHECK <name> ok|<detail>"; ends the program through process|exit with code 0.
const V = window.__VH_INTERNALS__;

const note = (line) => V.invoke('note', { line });
const check = (name, ok, detail) =>
  note(`CHECK ${name} ${ok ? 'ok' : JSON.stringify(detail === undefined ? null : detail)}`);

async function errorOf(promise) {
  try {
    return `<resolved ${JSON.stringify(await promise)}>`;
  } catch (e) {
    return e;
  }
}

// fetch, fetch_send and fetch_read_body, as the page-side HTTP binding does it.
async function fetchBody(url) {
  const rid = await V.invoke('plugin:http|fetch', {
    clientConfig: { method: 'GET', url, headers: [], data: null },
  });
  const head = await V.invoke('plugin:http|fetch_send', { rid });
  const chunks = [];
  let ended = false;
  let misplaced = false;
  const channel = V.transformCallback((message) => {
    const bytes = message instanceof Uint8Array ? message : new Uint8Array(message);
    if (ended) misplaced = true;
    if (bytes[bytes.length - 1] === 1) {
      ended = true;
      if (bytes.length !== 1) misplaced = true;
    } else {
      chunks.push(bytes.slice(0, bytes.length - 1));
    }
  });
  await V.invoke('plugin:http|fetch_read_body', {
    rid: head.rid,
    streamChannel: `__CHANNEL__:${channel}`,
  });
  // Every chunk and the end marker come before the reply: no wait, so that a late one shows.
  const size = chunks.reduce((n, c) => n + c.length, 0);
  const body = new Uint8Array(size);
  let offset = 0;
  for (const c of chunks) {
    body.set(c, offset);
    offset += c.length;
  }
  return { head, body, ended, misplaced };
}

// While a dialog is open, other calls keep being answered; the driver closes it with Escape.
async function dialogStaysOpenWhileCallsGoOn(name, command, args, expected) {
  const pending = V.invoke(command, args);
  const answers = [];
  for (let i = 0; i < 3; i++) answers.push(await V.invoke('plugin:app|version', {}));
  await note(`DIALOG_OPEN ${name}`);
  const answer = await pending;
  check(`${name}_calls_answered_while_open`, answers.every((v) => v === '1.1.3'), answers);
  check(`${name}_closed_with_escape`, JSON.stringify(answer) === JSON.stringify(expected), answer);
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// alert() must not block: it returns before its dialog is closed. The driver closes the dialog and
// then leaves a marker file, so the next dialog cannot be mistaken for this one.
async function alertAndConfirm(home) {
  const started = performance.now();
  const returned = window.alert('Plugin test alert');
  check('alert_returns_at_once', returned === undefined && performance.now() - started < 1000, returned);
  await note('DIALOG_OPEN alert');
  let closed = false;
  for (let i = 0; i < 100 && !closed; i++) {
    closed = await V.invoke('plugin:fs|exists', { path: `${home}/alert-closed` });
    if (!closed) await pause(100);
  }
  check('alert_dialog_closed', closed, 'the driver saw no alert dialog to close');

  const answer = window.confirm('Plugin test confirm');
  const isPromise = answer instanceof Promise;
  await note('DIALOG_OPEN confirm');
  const value = isPromise ? await answer : answer;
  check('confirm_dismissed_is_false', isPromise && value === false, { isPromise, value });
}

// Links to web, mail or phone addresses go to the system's handler when meant for a new window
// (target=_blank, Ctrl or Shift); any other click is left to the webview. The driver's stand-in
// xdg-open records which addresses reached it.
const LINK_CLICKS = [
  { name: 'ctrl_https', href: 'https://example.com/ctrl', ctrlKey: true, intercepted: true },
  { name: 'blank_https', href: 'https://example.com/blank', target: '_blank', intercepted: true },
  { name: 'shift_tel', href: 'tel:+4912345', shiftKey: true, intercepted: true },
  { name: 'plain_mailto', href: 'mailto:nobody@example.com', intercepted: false },
  { name: 'ctrl_ftp', href: 'ftp://example.com/file', ctrlKey: true, intercepted: false },
];

async function linkClicks() {
  const before = location.href;
  for (const c of LINK_CLICKS) {
    const link = document.createElement('a');
    link.href = c.href;
    if (c.target) link.target = c.target;
    link.textContent = c.name;
    document.body.append(link);
    const span = document.createElement('span');
    link.append(span);
    // Clicked on a child, as a click on a link's icon or text would be.
    const event = new MouseEvent('click', {
      bubbles: true, cancelable: true, ctrlKey: !!c.ctrlKey, shiftKey: !!c.shiftKey,
    });
    const intercepted = !span.dispatchEvent(event);
    check(`link_${c.name}`, intercepted === c.intercepted, { intercepted });
    link.remove();
  }
  await pause(300);
  check('links_page_stays', location.href === before, location.href);
}

async function scenario() {
  const version = await V.invoke('plugin:app|version', {});
  check('app_version', version === '1.1.3', version);
  const name = await V.invoke('plugin:app|name', {});
  check('app_name', name === 'Plugin Test', name);

  const bundle = await V.invoke('plugin:app|bundle_type', {});
  check('app_bundle_type', bundle === 'deb', bundle);

  const port = await V.invoke('fixture_port', {});
  const big = 1024 * 1024 + 3;
  const fetched = await fetchBody(`http://localhost:${port}/bytes?n=${big}`);
  check('http_status', fetched.head.status === 200 && fetched.head.statusText === 'OK', fetched.head);
  let same = fetched.body.length === big;
  for (let i = 0; same && i < big; i++) same = fetched.body[i] === (i * 7 + Math.floor(i / 251)) % 256;
  check('http_body_whole', same, fetched.body.length);
  check('http_end_marker', fetched.ended && !fetched.misplaced, fetched);

  const other = `http://127.0.0.1:${port}/hello`;
  const refused = await errorOf(
    V.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: other, headers: [], data: null } }),
  );
  check('http_other_host_refused', refused === `url not allowed on the configured scope: ${other}`, refused);

  const joined = await V.invoke('plugin:path|join', { paths: ['/a', 'b', '../c'] });
  check('path_join', joined === '/a/c', joined);
  const menu = await errorOf(V.invoke('plugin:menu|new', {}));
  check('menu_unsupported', menu === 'menu.new is not supported on this platform', menu);
  const size = await V.invoke('plugin:window|inner_size', {});
  check('window_inner_size', size.width > 0 && size.height > 0, size);
  const ownTitle = await V.invoke('plugin:window|title', { label: 'main' });
  const elsewhere = await errorOf(V.invoke('plugin:window|title', { label: 'elsewhere' }));
  check('window_found_by_label', ownTitle === 'Plugin Test Window' && elsewhere === 'window not found: elsewhere',
        { ownTitle, elsewhere });

  const home = await V.invoke('home', {});
  const folder = `${home}/made/by/fs`;
  await V.invoke('plugin:fs|mkdir', { path: folder, options: { recursive: true } });
  const made = await V.invoke('plugin:fs|exists', { path: folder });
  const info = await V.invoke('plugin:fs|stat', { path: folder });
  check('fs_mkdir_exists_stat', made === true && info.isDirectory === true, { made, info });
  const missing = await errorOf(V.invoke('plugin:fs|read_text_file', { path: `${folder}/none` }));
  check('fs_missing_file_error', /No such file or directory \(os error 2\)/.test(missing), missing);
  const listing = await V.invoke('plugin:fs|read_dir', { path: `${home}/made/by` });
  check('fs_read_dir', listing.length === 1 && listing[0].name === 'fs' && listing[0].isDirectory, listing);

  for (const url of ['ftp://example.com/file', 'file:///etc/passwd']) {
    const opened = await errorOf(V.invoke('plugin:opener|open_url', { url }));
    check(`opener_refuses_${url.split(':')[0]}`, opened === `Not allowed to open url ${url}`, opened);
  }

  await dialogStaysOpenWhileCallsGoOn('message', 'plugin:dialog|message', {
    message: 'Plugin test message', title: 'Plugin Test Dialog', kind: 'error',
  }, null);
  await dialogStaysOpenWhileCallsGoOn('ask', 'plugin:dialog|ask', {
    message: 'Really?', title: 'Plugin Test Dialog', kind: 'warning',
  }, false);
  await dialogStaysOpenWhileCallsGoOn('open', 'plugin:dialog|open', {
    options: { directory: true, multiple: false, title: 'Plugin Test Dialog' },
  }, null);

  await alertAndConfirm(home);
  await linkClicks();

  await note('DONE');
  await V.invoke('plugin:process|exit', { code: 0 });
}

scenario().catch((e) => note(`CHECK scenario ${JSON.stringify(String(e))}`).then(() => note('DONE')));
