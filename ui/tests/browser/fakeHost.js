// Injected before the page's scripts: a stand-in for the host's three bridge functions, driven
// by window.__SCENARIO__ and recording every call in window.__calls.
;(() => {
  const scenario = window.__SCENARIO__ || {}
  const callbacks = new Map()
  let nextId = 1
  let nextRid = 1
  const responses = new Map()
  window.__calls = []
  const never = () => new Promise(() => {})
  const deliver = (target, data) => {
    const id = typeof target === 'number' ? target : Number(String(target).split(':')[1])
    const fn = callbacks.get(id)
    if (fn) fn(data)
  }
  window.__emit = (event, payload) => {
    for (const listener of window.__listeners || []) {
      if (listener.event === event) deliver(listener.handler, { event, id: listener.eventId, payload })
    }
  }
  const pending = {}
  window.__settle = (cmd, ok, value) => {
    const queue = pending[cmd] || []
    const next = queue.shift()
    if (next) (ok ? next.resolve : next.reject)(value)
    return !!next
  }
  const held = (cmd) =>
    new Promise((resolve, reject) => {
      ;(pending[cmd] = pending[cmd] || []).push({ resolve, reject })
    })

  const handlers = {
    get_config: () => {
      if (scenario.configFails) return Promise.reject('fichier illisible')
      if (scenario.hangConfig) return never()
      return scenario.config || { default_install_path: '', installed_games: [] }
    },
    save_config: () => null,
    get_active_downloads: () => scenario.active || [],
    cancel_action: () => null,
    open_directory: () => null,
    delete_directory: () => null,
    download_file: () => held('download_file'),
    extract_file: () => held('extract_file'),
    // holdUpdate: the check answers when the test calls __settle('plugin:updater|check', ...).
    'plugin:updater|check': () => (scenario.holdUpdate ? held('plugin:updater|check') : scenario.update || null),
    'plugin:updater|download_and_install': () =>
      scenario.holdInstall ? held('plugin:updater|download_and_install') : never(),
    'plugin:process|exit': () => null,
    'plugin:process|restart': () => null,
    'plugin:dialog|message': () => null,
    'plugin:dialog|ask': () => true,
    'plugin:dialog|open': () => scenario.pickedFolder ?? null,
    // holdVersion: the version answers when the test calls __settle('plugin:app|version', ...).
    'plugin:app|version': () => (scenario.holdVersion ? held('plugin:app|version') : '1.1.3'),
    'plugin:event|listen': (args) => {
      const eventId = nextId++
      ;(window.__listeners = window.__listeners || []).push({ event: args.event, handler: args.handler, eventId })
      return eventId
    },
    'plugin:event|unlisten': () => null,
    'plugin:http|fetch': (args) => {
      const rid = nextRid++
      responses.set(rid, args.clientConfig.url)
      return rid
    },
    'plugin:http|fetch_send': (args) => {
      const url = responses.get(args.rid)
      const answer = url.includes('getGames')
        ? scenario.catalogue || { status: 200, body: '[]' }
        : { status: 404, body: '' }
      const rid = nextRid++
      responses.set(rid, answer)
      return { status: answer.status, statusText: '', url, headers: [], rid }
    },
    'plugin:http|fetch_read_body': (args) => {
      const answer = responses.get(args.rid)
      const bytes = new TextEncoder().encode(answer.body)
      setTimeout(() => {
        deliver(args.streamChannel, Uint8Array.from([...bytes, 0]))
        deliver(args.streamChannel, Uint8Array.from([1]))
      }, 0)
      return null
    },
  }

  window.__VH_INTERNALS__ = {
    invoke(cmd, args) {
      window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      const handler = handlers[cmd]
      if (!handler) return Promise.reject(`unknown command ${cmd}`)
      return Promise.resolve().then(() => handler(args))
    },
    transformCallback(fn) {
      const id = nextId++
      callbacks.set(id, fn)
      return id
    },
    unregisterCallback(id) {
      callbacks.delete(id)
    },
  }
})()
