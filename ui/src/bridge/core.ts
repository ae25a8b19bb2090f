// The one place of the page that knows how a message reaches the host: everything here is built
// on the three functions the host injects before any page script runs.

export interface HostInternals {
  invoke(cmd: string, args: unknown): Promise<unknown>
  transformCallback<T>(fn: (payload: T) => void, once?: boolean): number
  unregisterCallback(id: number): void
}

export const CHANNEL_PREFIX = '__CHANNEL__:'

export function internals(): HostInternals {
  const found = (globalThis as { __VH_INTERNALS__?: HostInternals }).__VH_INTERNALS__
  if (!found) throw new Error('host bridge unavailable')
  return found
}

export function transformCallback<T>(fn: (payload: T) => void, once = false): number {
  return internals().transformCallback(fn, once)
}

export function unregisterCallback(id: number): void {
  internals().unregisterCallback(id)
}

/** A stream of messages from the host for one call; passed as an argument, it travels as its id. */
export class Channel<T = unknown> {
  readonly id: number
  private handler: (message: T) => void = () => {}
  private readonly host = internals()

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.handler = onmessage
    this.id = this.host.transformCallback((message: T) => this.handler(message))
  }

  set onmessage(fn: (message: T) => void) {
    this.handler = fn
  }

  close(): void {
    this.host.unregisterCallback(this.id)
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`
  }
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

// Absent values are left out rather than sent as null; channels travel as their id text.
// Reactive proxies of the page become plain data here.
export function serializeArgs(value: unknown): unknown {
  if (value instanceof Channel) return value.toJSON()
  if (Array.isArray(value)) return value.map((item) => (item === undefined ? null : serializeArgs(item)))
  if (value instanceof Uint8Array || value instanceof ArrayBuffer) return value
  if (value !== null && typeof value === 'object') {
    const source = isPlainObject(value) ? value : (JSON.parse(JSON.stringify(value)) as Record<string, unknown>)
    if (!isPlainObject(source)) return source
    const out: Record<string, unknown> = {}
    for (const [key, item] of Object.entries(source)) {
      if (item === undefined) continue
      out[key] = serializeArgs(item)
    }
    return out
  }
  return value
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return internals().invoke(cmd, serializeArgs(args)) as Promise<T>
  } catch (error) {
    return Promise.reject(error)
  }
}
