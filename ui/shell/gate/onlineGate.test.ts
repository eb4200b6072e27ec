import { afterEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent } from 'vue'
import { useAudioPlayerStore } from '@/player/audioPlayer'
import { ERROR_RECHECK_INTERVAL_MS, createOnlineGate, recheckOnErrorPage } from './onlineGate'
import type { VersionCheckResult } from './connectivity'

vi.mock('@/native/media', () => ({ toPlayableUrl: vi.fn(async (address: string) => address) }))

const Blank = defineComponent({ render: () => null })

async function setUp(start = '/') {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: Blank },
      { path: '/error', name: 'error', component: Blank },
    ],
  })
  await router.push(start)
  const player = useAudioPlayerStore()
  const connectivity = {
    checkInternet: vi.fn(() => true),
    checkAppVersion: vi.fn(async (): Promise<VersionCheckResult> => ({ result: 'none' })),
  }
  const runOnlineGate = createOnlineGate({ router, player, connectivity })
  return { router, player, connectivity, runOnlineGate }
}

describe('runOnlineGate', () => {
  it('shows the no-internet page without asking the service when offline', async () => {
    const gate = await setUp()
    gate.connectivity.checkInternet.mockReturnValue(false)
    await gate.runOnlineGate()
    expect(gate.connectivity.checkAppVersion).not.toHaveBeenCalled()
    expect(gate.player.isDisablePlayer).toBe(true)
    expect(gate.router.currentRoute.value.fullPath).toBe('/error?type=no-internet')
  })

  it.each([
    [{ result: 'update', version: '2.2.0' }, '/error?type=update'],
    [{ result: 'server-error' }, '/error?type=server-error'],
  ] as const)('disables the player and shows the error page for %o', async (answer, path) => {
    const gate = await setUp()
    gate.connectivity.checkAppVersion.mockResolvedValue(answer)
    await gate.runOnlineGate()
    expect(gate.player.isDisablePlayer).toBe(true)
    expect(gate.router.currentRoute.value.fullPath).toBe(path)
  })

  it.each([
    ['returns from the error page to the home page', '/error?type=server-error', '/'],
    ['leaves any other page as it is', '/?tab=1', '/?tab=1'],
  ])('enables the player when the check passes and %s', async (_, start, path) => {
    const gate = await setUp(start)
    gate.player.isDisablePlayer = true
    await gate.runOnlineGate()
    expect(gate.player.isDisablePlayer).toBe(false)
    expect(gate.router.currentRoute.value.fullPath).toBe(path)
  })
})

describe('recheckOnErrorPage', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('runs the gate every minute while the error page shows, and returns home once a check passes', async () => {
    vi.useFakeTimers()
    const gate = await setUp()
    const stop = recheckOnErrorPage(gate.router, gate.runOnlineGate)
    await vi.advanceTimersByTimeAsync(3 * ERROR_RECHECK_INTERVAL_MS)
    expect(gate.connectivity.checkAppVersion).not.toHaveBeenCalled()

    // A night check fails: the service cannot be reached.
    gate.connectivity.checkAppVersion.mockResolvedValue({ result: 'server-error' })
    await gate.runOnlineGate()
    expect(gate.router.currentRoute.value.name).toBe('error')
    await vi.advanceTimersByTimeAsync(ERROR_RECHECK_INTERVAL_MS - 1)
    expect(gate.connectivity.checkAppVersion).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(gate.connectivity.checkAppVersion).toHaveBeenCalledTimes(2)
    expect(gate.router.currentRoute.value.name).toBe('error')

    // The service answers again: the next check brings the home page back.
    gate.connectivity.checkAppVersion.mockResolvedValue({ result: 'none' })
    await vi.advanceTimersByTimeAsync(ERROR_RECHECK_INTERVAL_MS)
    expect(gate.router.currentRoute.value.fullPath).toBe('/')
    expect(gate.player.isDisablePlayer).toBe(false)

    // Away from the error page the checks stop.
    await vi.advanceTimersByTimeAsync(3 * ERROR_RECHECK_INTERVAL_MS)
    expect(gate.connectivity.checkAppVersion).toHaveBeenCalledTimes(3)
    stop()
  })

  it('does not ask again while a check is still waiting for its answer, nor after it is stopped', async () => {
    vi.useFakeTimers()
    const gate = await setUp('/error?type=server-error')
    gate.connectivity.checkAppVersion.mockReturnValue(new Promise(() => {}))
    const stop = recheckOnErrorPage(gate.router, gate.runOnlineGate)
    await vi.advanceTimersByTimeAsync(3 * ERROR_RECHECK_INTERVAL_MS)
    expect(gate.connectivity.checkAppVersion).toHaveBeenCalledTimes(1)

    const second = await setUp('/error?type=no-internet')
    const stopSecond = recheckOnErrorPage(second.router, second.runOnlineGate)
    stopSecond()
    await vi.advanceTimersByTimeAsync(3 * ERROR_RECHECK_INTERVAL_MS)
    expect(second.connectivity.checkInternet).not.toHaveBeenCalled()
    stop()
  })
})
