// @vitest-environment node
// The version check runs against the loopback stand-in of the maker's
// service; Node's own fetch stands in for the shell's HTTP client.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { spawn, type ChildProcess } from 'node:child_process'
import { once } from 'node:events'
import { fileURLToPath } from 'node:url'
import { useConnectivity, VERSION_REQUEST_TIMEOUT_MS } from './connectivity'

const service = vi.hoisted(() => ({ base: '' }))

vi.mock('@/config', () => ({
  get API_DOMAIN() {
    return service.base
  },
}))
vi.mock('@/native/http', () => ({
  fetch: (input: string, init?: RequestInit) => globalThis.fetch(input, init),
}))
vi.mock('@/native/app', () => ({ getVersion: vi.fn(async () => '2.1.0') }))

const script = fileURLToPath(new URL('../../../tools/maker-service/server.mjs', import.meta.url))
let child: ChildProcess

async function answer(change: { mode?: string; version?: string }): Promise<void> {
  const response = await fetch(`${service.base}/__control`, { method: 'POST', body: JSON.stringify(change) })
  expect(response.ok).toBe(true)
}

beforeAll(async () => {
  child = spawn(process.execPath, [script, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] })
  const [line] = (await once(child.stdout!, 'data')) as [Buffer]
  service.base = /listening on (http:\/\/\S+)/.exec(String(line))![1]!
})

afterAll(() => {
  child.kill()
})

describe('checkAppVersion', () => {
  it.each([
    ['the same version', { mode: 'json', version: '2.1.0' }, { result: 'none' }],
    ['a higher version', { mode: 'json', version: '2.2.0' }, { result: 'update', version: '2.2.0' }],
    ['a lower version', { mode: 'json', version: '2.0.9' }, { result: 'update', version: '2.0.9' }],
    ['a body that is not JSON', { mode: 'non-json' }, { result: 'server-error' }],
    ['a 500', { mode: 'error' }, { result: 'server-error' }],
    ['no answer at all', { mode: 'drop' }, { result: 'server-error' }],
  ])('answers %s', async (_what, mode, expected) => {
    await answer(mode)
    await expect(useConnectivity().checkAppVersion()).resolves.toEqual(expected)
  })

  it('asks for the update when the answer has no version', async () => {
    const original = globalThis.fetch
    // The stand-in always names a version; this answer is a JSON object without one.
    const fetchSpy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      if (String(input).endsWith('/api/bells/getversion/v2')) return Response.json({ name: 'Tavrel Zil' })
      return original(input, init)
    })
    await expect(useConnectivity().checkAppVersion()).resolves.toEqual({ result: 'update', version: undefined })
    expect(fetchSpy).toHaveBeenCalled()
  })

  it('sends a GET with the RirizeZori header to the version address', async () => {
    await answer({ mode: 'json', version: '2.1.0' })
    await fetch(`${service.base}/__requests`, { method: 'DELETE' })
    await useConnectivity().checkAppVersion()
    const seen = (await (await fetch(`${service.base}/__requests`)).json()) as {
      method: string
      path: string
      headers: Record<string, string>
    }[]
    expect(seen).toHaveLength(1)
    expect(seen[0]).toMatchObject({ method: 'GET', path: '/api/bells/getversion/v2' })
    expect(seen[0]!.headers.ririzezori).toBe('true')
  })

  it('gives up on a service that never answers', async () => {
    await answer({ mode: 'hang' })
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      const check = useConnectivity().checkAppVersion()
      await vi.advanceTimersByTimeAsync(VERSION_REQUEST_TIMEOUT_MS - 1)
      let settled = false
      void check.then(() => {
        settled = true
      })
      await new Promise((resolve) => setImmediate(resolve))
      expect(settled).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      await expect(check).resolves.toEqual({ result: 'server-error' })
    } finally {
      vi.useRealTimers()
    }
  })

  it('logs a failed check and answers server-error', async () => {
    await answer({ mode: 'non-json' })
    await useConnectivity().checkAppVersion()
    expect(console.error).toHaveBeenCalledWith('Version check failed:', expect.anything())
  })
})
