// The scripts the host injects into the page, run here against a stand-in window.
import { describe, expect, it, vi } from 'vitest'
import bridgeSource from '../../../src/gtk/scripts/bridge.js?raw'
import dialogSource from '../../../src/host/plugins/dialog/page.js?raw'

// What the host does before injecting the bridge: fill in its names.
const bridge = bridgeSource.replaceAll('@HANDLER@', 'vh').replaceAll('@BYTES@', '__BYTES__')

function loadBridge(answer: (message: string) => string = () => '{"ok":null}') {
  const posted: string[] = []
  const window: any = {
    webkit: {
      messageHandlers: { vh: { postMessage: async (message: string) => (posted.push(message), answer(message)) } },
    },
  }
  new Function('window', 'crypto', 'btoa', 'atob', bridge)(window, globalThis.crypto, btoa, atob)
  return { internals: window.__VH_INTERNALS__, posted, window }
}

describe('the bridge script', () => {
  it('hands every delivered entry to its callback, in order, across batches', () => {
    const { internals } = loadBridge()
    const seen: string[] = []
    const a = internals.transformCallback((data: any) => seen.push('a' + data.n))
    const b = internals.transformCallback((data: any) => seen.push('b' + data.n))
    internals.deliver([
      [a, { n: 1 }],
      [b, { n: 1 }],
      [a, { n: 2 }],
    ])
    internals.deliver([
      [b, { n: 2 }],
      [a, { n: 3 }],
    ])
    expect(seen).toEqual(['a1', 'b1', 'a2', 'b2', 'a3'])
  })

  it('a throwing listener spares the rest of the batch; a once-callback runs once; unknown ids are skipped', () => {
    const { internals } = loadBridge()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const seen: unknown[] = []
    const thrower = internals.transformCallback(() => {
      throw new Error('listener failed')
    })
    const once = internals.transformCallback((data: unknown) => seen.push(data), true)
    const kept = internals.transformCallback((data: unknown) => seen.push(data))
    internals.deliver([
      [thrower, 1],
      [12345, 2],
      [once, 3],
      [once, 4],
      [kept, 5],
    ])
    expect(seen).toEqual([3, 5])
    expect(error).toHaveBeenCalledTimes(1)
    error.mockRestore()
  })

  it('bytes arrive as a Uint8Array and calls travel as JSON texts', async () => {
    const { internals, posted } = loadBridge(() => '{"ok":7}')
    let bytes: unknown
    const id = internals.transformCallback((data: unknown) => (bytes = data))
    internals.deliver([[id, { __BYTES__: btoa('\x00\x01\xff') }]])
    expect(bytes).toEqual(new Uint8Array([0, 1, 255]))
    await expect(internals.invoke('get_version', { a: 1 })).resolves.toBe(7)
    expect(JSON.parse(posted[0] ?? 'null')).toEqual({ cmd: 'get_version', args: { a: 1 } })
  })

  it('a second injection keeps the first bridge', () => {
    const { window } = loadBridge()
    const first = window.__VH_INTERNALS__
    new Function('window', 'crypto', 'btoa', 'atob', bridge)(window, globalThis.crypto, btoa, atob)
    expect(window.__VH_INTERNALS__).toBe(first)
  })
})

describe('the dialog script', () => {
  it('alert and confirm become dialog commands', async () => {
    const calls: unknown[][] = []
    const window: any = { __VH_INTERNALS__: { invoke: async (...args: unknown[]) => (calls.push(args), true) } }
    new Function('window', dialogSource)(window)
    window.alert()
    await expect(window.confirm('Sure?')).resolves.toBe(true)
    expect(calls).toEqual([
      ['plugin:dialog|message', { message: '' }],
      ['plugin:dialog|confirm', { message: 'Sure?' }],
    ])
  })
})
