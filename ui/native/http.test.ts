import { beforeEach, describe, expect, it, vi } from 'vitest'
import { until } from '@/test-utils/settle'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const { buildResponse, fetch, fromBase64, toBase64 } = await import('./http')

interface FakeAnswer {
  status: number
  statusText?: string
  headers?: [string, string][]
  body?: string
  sendError?: string
}

// A stand-in for the native bridge: one request id, the given answer.
function nativeAnswers(answer: FakeAnswer) {
  const encoded = toBase64(new TextEncoder().encode(answer.body ?? ''))
  invoke.mockImplementation(async (cmd) => {
    switch (cmd) {
      case 'plugin:http|fetch':
        return 7
      case 'plugin:http|fetch_send':
        if (answer.sendError) throw answer.sendError
        return {
          status: answer.status,
          statusText: answer.statusText ?? '',
          url: 'http://127.0.0.1:53270/final',
          headers: answer.headers ?? [],
          rid: 7,
        }
      case 'plugin:http|fetch_read_body':
        return encoded
      default:
        return null
    }
  })
}

function sentArgs(cmd: string): Record<string, unknown> | undefined {
  return invoke.mock.calls.find(([name]) => name === cmd)?.[1]
}

describe('native fetch', () => {
  beforeEach(() => {
    invoke.mockReset()
  })

  it('answers a real Response with status, headers, body and final address', async () => {
    nativeAnswers({
      status: 200,
      statusText: 'OK',
      headers: [
        ['content-type', 'application/json'],
        ['x-bell', 'ring'],
      ],
      body: '{"version":"2.1.0"}',
    })
    const response = await fetch('http://127.0.0.1:53270/api/bells/getversion/v2', {
      method: 'GET',
      headers: { RirizeZori: 'true' },
    })
    expect(response).toBeInstanceOf(Response)
    expect(response.ok).toBe(true)
    expect(response.status).toBe(200)
    expect(response.statusText).toBe('OK')
    expect(response.url).toBe('http://127.0.0.1:53270/final')
    expect(response.headers.get('X-Bell')).toBe('ring')
    expect(await response.json()).toEqual({ version: '2.1.0' })

    const sent = sentArgs('plugin:http|fetch')
    expect(sent).toMatchObject({ method: 'GET', url: 'http://127.0.0.1:53270/api/bells/getversion/v2', data: null })
    // Header names are case-insensitive; the web view lowercases them.
    const headers = (sent?.headers as [string, string][]).map(([name, value]) => [name.toLowerCase(), value])
    expect(headers).toContainEqual(['ririzezori', 'true'])
    expect(sentArgs('plugin:http|fetch_send')).toEqual({ rid: 7 })
  })

  it('sends the body bytes and the connect time limit', async () => {
    nativeAnswers({ status: 201, body: 'made' })
    await fetch('http://127.0.0.1:53270/echo', { method: 'POST', body: 'zil\u00e7an', connectTimeout: 3000 })
    const sent = sentArgs('plugin:http|fetch')
    expect(sent?.connectTimeout).toBe(3000)
    expect(new TextDecoder().decode(fromBase64(String(sent?.data)))).toBe('zil\u00e7an')
  })

  it.each([204, 304])('builds a response without body for status %i', async (status) => {
    nativeAnswers({ status })
    const response = await fetch('http://127.0.0.1:53270/empty')
    expect(response.status).toBe(status)
    expect(response.body).toBeNull()
    expect(invoke.mock.calls.map(([cmd]) => cmd)).toContain('plugin:http|fetch_cancel_body')
    expect(invoke.mock.calls.map(([cmd]) => cmd)).not.toContain('plugin:http|fetch_read_body')
  })

  it('keeps error statuses as responses', async () => {
    nativeAnswers({ status: 500, statusText: 'Internal Server Error', body: 'no' })
    const response = await fetch('http://127.0.0.1:53270/x')
    expect(response.ok).toBe(false)
    expect(response.status).toBe(500)
  })

  it('rejects with the native error text when the connection fails', async () => {
    nativeAnswers({ status: 0, sendError: 'Could not connect to 127.0.0.1: Connection refused' })
    await expect(fetch('http://127.0.0.1:1/')).rejects.toThrow('Connection refused')
  })

  it('cancels the native request when the signal aborts', async () => {
    let finishSend: (value: unknown) => void = () => {}
    invoke.mockImplementation(async (cmd) => {
      if (cmd === 'plugin:http|fetch') return 9
      if (cmd === 'plugin:http|fetch_send') {
        return new Promise((_resolve, reject) => {
          finishSend = () => reject('request cancelled')
        })
      }
      if (cmd === 'plugin:http|fetch_cancel') finishSend(undefined)
      return null
    })
    const controller = new AbortController()
    const pending = fetch('http://127.0.0.1:53270/hang', { signal: controller.signal })
    await until(() => expect(sentArgs('plugin:http|fetch_send')).toEqual({ rid: 9 }))
    controller.abort()
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' })
    expect(sentArgs('plugin:http|fetch_cancel')).toEqual({ rid: 9 })
  })

  it('sends nothing for an already aborted signal', async () => {
    const controller = new AbortController()
    controller.abort()
    await expect(fetch('http://127.0.0.1:53270/', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    })
    expect(invoke).not.toHaveBeenCalled()
  })
})

describe('buildResponse', () => {
  it('refuses an interim status', () => {
    expect(() => buildResponse({ status: 101, statusText: '', url: '', headers: [], rid: 1 }, null)).toThrow(TypeError)
  })

  it('reads a status line and headers in an old encoding, as the native side answers them', () => {
    const response = buildResponse(
      {
        status: 200,
        statusText: 'Tamam \uFFFD',
        url: 'http://127.0.0.1:53270/',
        headers: [
          ['X-Sunucu', '\uFFFDstanbul'],
          ['Bad\uFFFD', 'x'],
          ['Content-Type', 'application/json'],
        ],
        rid: 1,
      },
      new TextEncoder().encode('{"version":"2.1.0"}') as Uint8Array<ArrayBuffer>,
    )
    expect(response.statusText).toBe('Tamam ?')
    expect(response.headers.get('X-Sunucu')).toBe('?stanbul')
    expect(response.headers.get('Content-Type')).toBe('application/json')
    expect([...response.headers].length).toBe(2)
  })

  it('round-trips every byte value through base64', () => {
    const bytes = new Uint8Array(256).map((_value, index) => index)
    expect(Array.from(fromBase64(toBase64(bytes)))).toEqual(Array.from(bytes))
  })
})
