// Runs the host's checks from inside the page and hands the results to the test app.
const V = window.__VH_INTERNALS__;
const results = {};

function check(name, ok, detail) {
  results[name] = ok ? true : `failed: ${JSON.stringify(detail)}`;
}

async function errorOf(promise) {
  try {
    return `<resolved ${JSON.stringify(await promise)}>`;
  } catch (e) {
    return e;
  }
}

function nextEvent() {
  let resolve;
  const promise = new Promise((r) => (resolve = r));
  return { promise, resolve };
}

async function scenario() {
  check('bridge_defined', V && typeof V.invoke === 'function', typeof V);
  check('origin', location.origin === 'varnholt://localhost', location.origin);
  check('stylesheet_served', getComputedStyle(document.body).marginLeft === '7px',
        getComputedStyle(document.body).marginLeft);

  const unknown = await errorOf(V.invoke('nope', {}));
  check('unknown_command', unknown === 'Command nope not found', unknown);

  const refused = await errorOf(V.invoke('plugin:probe|secret', {}));
  check('refused_plugin_call', refused === 'probe.secret not allowed by the test permission set',
        refused);
  const scope = await V.invoke('plugin:probe|echo', {});
  check('allowed_plugin_scope', JSON.stringify(scope) === '[{"path":"/allowed"}]', scope);

  const raw = await window.webkit.messageHandlers.__vh_ipc.postMessage('garbage');
  const rawError = JSON.parse(raw).err;
  check('malformed_message', typeof rawError === 'string' &&
        rawError.startsWith('invalid call message'), raw);

  // Events from a worker thread, in order; unlisten stops them. "tock" comes after the ticks of
  // one run, so when it arrives every tick of that run has arrived too.
  const ticks = [];
  let tock = nextEvent();
  const tickHandler = V.transformCallback((event) => ticks.push(event.payload.n));
  const tockHandler = V.transformCallback((event) => tock.resolve(event));
  const tickId = await V.invoke('plugin:event|listen',
                                { event: 'tick', target: { kind: 'Any' }, handler: tickHandler });
  await V.invoke('plugin:event|listen', { event: 'tock', target: { kind: 'Any' }, handler: tockHandler });
  await V.invoke('start_ticks', { count: 5000 });
  const tockEvent = await tock.promise;
  check('worker_events_in_order', ticks.length === 5000 && ticks.every((n, i) => n === i),
        ticks.length);
  check('event_object', tockEvent.event === 'tock' && typeof tockEvent.id === 'number' &&
        tockEvent.payload === null, tockEvent);

  await V.invoke('plugin:event|unlisten', { event: 'tick', eventId: tickId });
  tock = nextEvent();
  await V.invoke('start_ticks', { count: 50 });
  await tock.promise;
  check('unlisten_stops_delivery', ticks.length === 5000, ticks.length);

  // A channel: JSON, bytes and a text with every character the batch must escape.
  const got = [];
  const streamed = nextEvent();
  const channel = V.transformCallback((message) => {
    got.push(message);
    if (got.length === 3) streamed.resolve();
  });
  await V.invoke('stream', { channel: `__CHANNEL__:${channel}` });
  await streamed.promise;
  check('channel_messages', JSON.stringify(got[0]) === '{"i":0}' &&
        got[1] instanceof Uint8Array && got[1].join() === '0,255,39,92' &&
        got[2] === "line\u2028sep\u2029'q\"\\\n\r</script>", got.map(String));

  // A reply never overtakes what was sent to the page before it.
  const order = [];
  const orderedHandler = V.transformCallback(() => order.push('event'));
  await V.invoke('plugin:event|listen', { event: 'ordered', target: { kind: 'Any' }, handler: orderedHandler });
  order.push(await V.invoke('emit_then_reply', {}));
  check('reply_after_event', order.join() === 'event,replied', order);

  // Event payloads are data, whatever they hold: a "__proto__" key stays a property and sets no
  // prototype, a text that would close the batch's script stays a text, and every event still
  // arrives, in order. Once as texts queued together by the host, once sent by the page.
  const hostile = [
    '{"n":0}',
    '{"n":1,"__proto__":{"polluted":true}}',
    '{"n":2,"s":"1]);window.__vhInjected=1;(["}',
    '{"n":3,"\\u005f_proto__":{"polluted":true}}',
    '{"n":4,"s":"line\u2028sep\u2029\'q\\\\"}',
    `{"n":5,"deep":${'['.repeat(100)}${']'.repeat(100)}}`,
    '{"n":6,"s":"__proto__","t":"\u00e9"}',
  ];
  const texts = [];
  let textsDone = nextEvent();
  const textHandler = V.transformCallback((event) => {
    texts.push(event.payload);
    if (texts.length % hostile.length === 0) textsDone.resolve();
  });
  await V.invoke('plugin:event|listen', { event: 'text', target: { kind: 'Any' }, handler: textHandler });
  // Keys sorted: the host may write an object's keys in another order. Own keys only, so a
  // "__proto__" property counts and a prototype would not.
  const canonical = (v) => (v === null || typeof v !== 'object' ? JSON.stringify(v)
    : Array.isArray(v) ? `[${v.map(canonical).join()}]`
      : `{${Object.keys(v).sort().map((k) => `${JSON.stringify(k)}:${canonical(v[k])}`).join()}}`);
  const asData = (got) => got.length === hostile.length && got.every((payload, i) =>
    canonical(payload) === canonical(JSON.parse(hostile[i])) &&
    Object.getPrototypeOf(payload) === Object.prototype && payload.polluted === undefined);
  // The details without line separators, which would split the result line.
  const shown = (got) => got.map(canonical).join(' ').replace(/[\u2028\u2029]/g, '<sep>');
  await V.invoke('emit_texts', { texts: hostile });
  await textsDone.promise;
  const queued = texts.splice(0);
  check('hostile_payloads_arrive_as_data', asData(queued) &&
        Object.prototype.hasOwnProperty.call(queued[1], '__proto__') &&
        queued[1].__proto__.polluted === true && queued[2].s === '1]);window.__vhInjected=1;([' &&
        window.__vhInjected === undefined && {}.polluted === undefined, shown(queued));
  textsDone = nextEvent();
  for (const text of hostile) {
    await V.invoke('plugin:event|emit', { event: 'text', payload: JSON.parse(text) });
  }
  await textsDone.promise;
  check('hostile_payloads_from_the_page_arrive_as_data',
        asData(texts) && window.__vhInjected === undefined && {}.polluted === undefined, shown(texts));

  let many = 0;
  let manyInOrder = true;
  const manyChannel = V.transformCallback((m) => {
    if (m.i !== many) manyInOrder = false;
    many += 1;
  });
  const sent = await V.invoke('stream_many', { channel: `__CHANNEL__:${manyChannel}`, count: 30000 });
  check('reply_after_channel_messages', sent === 30000 && many === 30000 && manyInOrder,
        { sent, many, manyInOrder });

  const count = await V.invoke('byte_count', new Uint8Array([1, 2, 3, 4, 5]));
  check('bytes_payload', count === 5, count);

  // Replies are independent: a held reply delays no other. It is held until the page has seen
  // the other answer and releases it.
  let heldSettled = false;
  const held = V.invoke('held_reply', {}).then((v) => { heldSettled = true; return v; });
  const other = await V.invoke('nope', {}).catch(() => 'answered');
  const heldBeforeTheOther = heldSettled;
  await V.invoke('release_held_reply', {});
  const heldAnswer = await held;
  check('replies_independent', other === 'answered' && !heldBeforeTheOther &&
        heldAnswer === 'released', { other, heldBeforeTheOther, heldAnswer });

  const fallback = await fetch('/some/route');
  const fallbackText = await fallback.text();
  check('route_falls_back_to_index', fallback.ok && fallbackText.includes('host-test-page') &&
        fallback.headers.get('content-type') === 'text/html', fallback.headers.get('content-type'));

  // The window shows the program's own page only: leaving it is refused and the page stays.
  location.href = 'http://127.0.0.1:9/elsewhere';
  await new Promise((r) => setTimeout(r, 300));
  check('navigation_away_refused', location.origin === 'varnholt://localhost', location.href);

  results.window = await V.invoke('window_report', {});
}

// A reload forgets the listeners of the page that registered them.
async function beforeReload() {
  const handler = V.transformCallback(() => {});
  await V.invoke('plugin:event|listen', { event: 'tick', target: { kind: 'Any' }, handler });
  results.listeners_before_reload = await V.invoke('listener_count', {});
  sessionStorage.setItem('results', JSON.stringify(results));
  location.reload();
}

async function afterReload() {
  Object.assign(results, JSON.parse(sessionStorage.getItem('results')));
  const before = results.listeners_before_reload;
  delete results.listeners_before_reload;
  const after = await V.invoke('listener_count', {});
  check('reload_forgets_listeners', before >= 1 && after === 0, { before, after });
}

function fatal(e) {
  results.fatal = String(e && e.stack ? e.stack : e);
}

function finish() {
  return V.invoke('report', { results }).then(() => V.invoke('close_main', {}));
}

if (sessionStorage.getItem('results') === null) {
  scenario().then(beforeReload).catch((e) => {
    fatal(e);
    finish();
  });
} else {
  afterReload().catch(fatal).then(finish);
}
