import { invoke } from './core'

/**
 * HTTP requests through the native client instead of the web view, so that
 * the maker's service is reached without the page's cross-origin rules. The
 * request goes out in steps (build, send, read the body), which lets an
 * aborted signal cancel it at any point.
 */

/** Options of the native client beyond the standard request options. */
export interface ClientOptions {
  /** Milliseconds to wait for the connection before the request fails. */
  connectTimeout?: number
}

/** The status line and headers as the native side answers them. */
export interface ResponseHead {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number
}

// Statuses whose responses carry no body; `new Response` refuses one.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

// Bodies cross the bridge as base64 text. The helpers are this module's own so
// that the main bundle does not pull in the lazily loaded file-system module.
export function toBase64(data: Uint8Array): string {
  let binary = ''
  const chunk = 0x8000
  for (let i = 0; i < data.length; i += chunk) {
    binary += String.fromCharCode(...data.subarray(i, i + chunk))
  }
  return btoa(binary)
}

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

// A status text and header values are bytes to the Fetch API: it refuses
// any character above U+00FF, and the native side writes each byte of a
// server's status line or headers that is not UTF-8 as U+FFFD. Such
// characters are passed on as "?", and a header whose name is no token is
// left out, so that a server in an old encoding can still be read.
const TOKEN = /^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/
const asBytes = (text: string): string => text.replace(/[^\x00-\xff]/g, '?')

/** A standard `Response` from the native answer and the body's bytes. */
export function buildResponse(head: ResponseHead, body: Uint8Array<ArrayBuffer> | null): Response {
  if (head.status < 200 || head.status > 599) {
    // The web view's Response cannot represent an interim status; libsoup
    // never answers one as final, so this is a broken answer.
    throw new TypeError(`unexpected HTTP status ${head.status}`)
  }
  const response = new Response(NULL_BODY_STATUSES.has(head.status) ? null : body, {
    status: head.status,
    statusText: asBytes(head.statusText),
    headers: new Headers(
      head.headers.filter(([name]) => TOKEN.test(name)).map(([name, value]): [string, string] => [name, asBytes(value)]),
    ),
  })
  // `url` is read-only on a constructed Response; the final address after
  // redirects is what callers expect there.
  Object.defineProperty(response, 'url', { value: head.url, enumerable: true })
  return response
}

function abortError(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The request was aborted', 'AbortError')
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new TypeError(String(error))
}

/** Like the web view's `fetch`, but sent by the native HTTP client. */
export async function fetch(input: string | URL | Request, init?: RequestInit & ClientOptions): Promise<Response> {
  const signal = init?.signal ?? null
  if (signal?.aborted) throw abortError(signal)

  // The standard Request normalises the method, headers and every body type
  // (text, bytes, form data, search parameters) with its content type.
  const request = new Request(input, init)
  const headers: [string, string][] = []
  request.headers.forEach((value, name) => headers.push([name, value]))
  const bytes = new Uint8Array(await request.arrayBuffer())

  const rid = await invoke<number>('plugin:http|fetch', {
    method: request.method,
    url: request.url,
    headers,
    data: bytes.length > 0 ? toBase64(bytes) : null,
    ...(init?.connectTimeout !== undefined ? { connectTimeout: init.connectTimeout } : {}),
  }).catch((error: unknown) => {
    throw asError(error)
  })

  const cancel = () => {
    invoke('plugin:http|fetch_cancel', { rid }).catch(() => {
      // The request may have finished meanwhile; nothing is left to cancel.
    })
  }
  if (signal?.aborted) {
    cancel()
    throw abortError(signal)
  }
  signal?.addEventListener('abort', cancel, { once: true })
  try {
    const head = await invoke<ResponseHead>('plugin:http|fetch_send', { rid })
    if (NULL_BODY_STATUSES.has(head.status) || request.method === 'HEAD') {
      await invoke<null>('plugin:http|fetch_cancel_body', { rid })
      return buildResponse(head, null)
    }
    const body = await invoke<string>('plugin:http|fetch_read_body', { rid })
    return buildResponse(head, fromBase64(body))
  } catch (error) {
    if (signal?.aborted) throw abortError(signal)
    throw asError(error)
  } finally {
    signal?.removeEventListener('abort', cancel)
  }
}
