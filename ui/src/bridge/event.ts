import { internals, invoke } from './core'
import type { HostInternals } from './core'

export interface EventObject<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => Promise<void>

/** Subscribes to a host event from any window or webview; resolves with its unsubscribe function. */
export async function listen<T>(event: string, handler: (event: EventObject<T>) => void): Promise<UnlistenFn> {
  const host = internals()
  const callbackId = host.transformCallback(handler)
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId })
  } catch (error) {
    host.unregisterCallback(callbackId)
    throw error
  }
  return () => unlisten(host, event, eventId, callbackId)
}

async function unlisten(host: HostInternals, event: string, eventId: number, callbackId: number): Promise<void> {
  // The local listener goes first so that nothing reaches the handler while the host forgets it.
  host.unregisterCallback(callbackId)
  await invoke('plugin:event|unlisten', { event, eventId })
}
