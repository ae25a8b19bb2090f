import { Channel, invoke } from './core'

interface FetchSendReply {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number
}

// Statuses that carry no body: the body is not read for them.
const NO_BODY_STATUSES = new Set([101, 103, 204, 205, 304])
const BODY_END_MARKER = 1

function toBytes(chunk: unknown): Uint8Array {
  if (chunk instanceof Uint8Array) return chunk
  if (chunk instanceof ArrayBuffer) return new Uint8Array(chunk)
  if (Array.isArray(chunk)) return Uint8Array.from(chunk as number[])
  return new Uint8Array(0)
}

function bodyStream(responseRid: number): ReadableStream<Uint8Array> {
  let channel: Channel<unknown> | undefined
  let finished = false
  return new ReadableStream<Uint8Array>({
    start(controller) {
      const finish = (error?: unknown) => {
        if (finished) return
        finished = true
        channel?.close()
        if (error === undefined) controller.close()
        else controller.error(error)
      }
      channel = new Channel<unknown>((chunk) => {
        if (finished) return
        const bytes = toBytes(chunk)
        // Each chunk ends with one marker byte: 1 closes the body, anything else means data.
        if (bytes.length === 0 || bytes[bytes.length - 1] === BODY_END_MARKER) {
          finish()
          return
        }
        controller.enqueue(bytes.slice(0, bytes.length - 1))
      })
      invoke('plugin:http|fetch_read_body', { rid: responseRid, streamChannel: channel }).catch((error) =>
        finish(error),
      )
    },
  })
}

function buildResponse(reply: FetchSendReply, body: ReadableStream<Uint8Array> | null): Response {
  const headers = new Headers()
  for (const [name, value] of reply.headers ?? []) {
    try {
      headers.append(name, value)
    } catch {
      // A header the page's Headers refuses is simply not exposed.
    }
  }
  // The page's Response only accepts statuses from 200 to 599; an informational one is kept as
  // an own property so that callers still read it.
  const informational = reply.status < 200 || reply.status > 599
  const response = new Response(body, {
    status: informational ? 200 : reply.status,
    statusText: reply.statusText ?? '',
    headers,
  })
  if (informational) {
    Object.defineProperty(response, 'status', { value: reply.status })
    Object.defineProperty(response, 'ok', { value: false })
  }
  Object.defineProperty(response, 'url', { value: reply.url })
  return response
}

/** An HTTP GET made by the host on the page's behalf, answered as a standard Response. */
export async function fetch(url: string): Promise<Response> {
  const rid = await invoke<number>('plugin:http|fetch', {
    clientConfig: { method: 'GET', url, headers: [], data: null },
  })
  const reply = await invoke<FetchSendReply>('plugin:http|fetch_send', { rid })
  const body = NO_BODY_STATUSES.has(reply.status) ? null : bodyStream(reply.rid)
  return buildResponse(reply, body)
}
