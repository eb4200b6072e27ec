import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { defineComponent } from 'vue'
import { useAudioPlayerStore } from '@/player/audioPlayer'
import { createOnlineGate } from './onlineGate'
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

beforeEach(() => {
  setActivePinia(createPinia())
})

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

  it('enables the player and leaves the page, the error page included, when the check passes', async () => {
    const gate = await setUp('/error?type=server-error')
    gate.player.isDisablePlayer = true
    await gate.runOnlineGate()
    expect(gate.player.isDisablePlayer).toBe(false)
    expect(gate.router.currentRoute.value.fullPath).toBe('/error?type=server-error')
  })
})

