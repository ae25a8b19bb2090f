// A stand-in for the three functions the host injects, recording every call.
import type { HostInternals } from '@/bridge/core'

export interface Call {
  cmd: string
  args: any
}

export type Handler = (args: any, host: FakeHost) => unknown | Promise<unknown>

export class FakeHost implements HostInternals {
  calls: Call[] = []
  callbacks = new Map<number, (payload: any) => void>()
  handlers = new Map<string, Handler>()
  private nextId = 1

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler)
    return this
  }

  invoke(cmd: string, args: unknown): Promise<unknown> {
    // What crosses the wire is JSON: keep the recorded form honest.
    const wire = JSON.parse(JSON.stringify(args))
    this.calls.push({ cmd, args: wire })
    const handler = this.handlers.get(cmd)
    if (!handler) return Promise.reject(`unknown command ${cmd}`)
    try {
      return Promise.resolve(handler(wire, this))
    } catch (error) {
      return Promise.reject(error)
    }
  }

  transformCallback(fn: (payload: any) => void): number {
    const id = this.nextId++
    this.callbacks.set(id, fn)
    return id
  }

  unregisterCallback(id: number): void {
    this.callbacks.delete(id)
  }

  /** Sends a message to the callback behind a "__CHANNEL__:<id>" argument or a callback id. */
  deliver(target: string | number, data: unknown): void {
    const id = typeof target === 'number' ? target : Number(String(target).split(':')[1])
    this.callbacks.get(id)?.(data)
  }

  callsOf(cmd: string): any[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args)
  }

  install(): this {
    ;(globalThis as any).__VH_INTERNALS__ = this
    return this
  }
}

export interface FakeResponse {
  status: number
  body?: string | Uint8Array
  headers?: [string, string][]
  /** Splits the body over several channel messages. */
  chunkSize?: number
  failRead?: string
}

const encoder = new TextEncoder()

/** Answers plugin:http calls from a table of URL -> response (or a rejection text). */
export function serveHttp(host: FakeHost, routes: Record<string, FakeResponse | { refuse: string }>): FakeHost {
  let nextRid = 100
  const requests = new Map<number, string>()
  const responses = new Map<number, FakeResponse>()
  host.on('plugin:http|fetch', (args) => {
    const url = args.clientConfig.url
    const route = routes[url]
    if (!route) throw `url not allowed on the configured scope: ${url}`
    if ('refuse' in route) throw route.refuse
    const rid = nextRid++
    requests.set(rid, url)
    return rid
  })
  host.on('plugin:http|fetch_send', (args) => {
    const url = requests.get(args.rid)!
    const route = routes[url] as FakeResponse
    const rid = nextRid++
    responses.set(rid, route)
    return { status: route.status, statusText: '', url, headers: route.headers ?? [], rid }
  })
  host.on('plugin:http|fetch_read_body', (args, h) => {
    const route = responses.get(args.rid)!
    if (route.failRead) return Promise.reject(route.failRead)
    const bytes = typeof route.body === 'string' ? encoder.encode(route.body) : (route.body ?? new Uint8Array())
    const size = route.chunkSize ?? Math.max(bytes.length, 1)
    // Delivered after the reply, as the host does on a later main-loop turn.
    setTimeout(() => {
      for (let at = 0; at < bytes.length; at += size) {
        const chunk = new Uint8Array([...bytes.subarray(at, at + size), 0])
        h.deliver(args.streamChannel, chunk)
      }
      h.deliver(args.streamChannel, new Uint8Array([1]))
    }, 0)
    return null
  })
  return host
}
