// A call answered long after it was made, as a folder picker held open or a long install is,
// then the window left alone: the program must live on and answer the calls after it.
const V = window.__VH_INTERNALS__;
const results = {};

function check(name, ok, detail) {
  results[name] = ok ? true : `failed: ${JSON.stringify(detail)}`;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// WebKit keeps the script context it reads the page's messages in for 10 s after its last
// use; the answer comes after it was dropped, and the pause after the answer outlasts the one
// the answer was read in.
const HELD_MS = 12000;
const IDLE_AFTER_MS = 13000;

async function scenario() {
  const first = await V.invoke('plugin:probe|echo', {});
  check('call_before', JSON.stringify(first) === '[{"path":"/allowed"}]', first);

  const late = await V.invoke('answer_after', { ms: HELD_MS });
  check('late_answer', late === HELD_MS, late);

  await sleep(IDLE_AFTER_MS);
  const after = await V.invoke('plugin:probe|echo', {});
  check('call_after_idle', JSON.stringify(after) === '[{"path":"/allowed"}]', after);

  results.window = await V.invoke('window_report', {});
}

scenario()
  .catch((e) => {
    results.fatal = String(e && e.stack ? e.stack : e);
  })
  .then(() => V.invoke('report', { results }))
  .then(() => V.invoke('close_main', {}));
