/**
 * Shared set-up of the bell tests: a fresh run of the page over the fake host
 * (real SQLite file, real temporary application-data folder) with the one
 * audio player driven through the fake audio element.
 */
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { vi, type MockInstance } from 'vitest'
import type { Component } from 'vue'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { nativeFakes, startRun } from '@/test-utils/native'

const AUDIO_COMMANDS = new Set(['set_system_mute', 'set_system_volume'])

/** The master-volume commands sent so far, in order, as "mute true" or "volume 80". */
export function audioCommands(): string[] {
  return nativeFakes()
    .invokes.filter((call) => AUDIO_COMMANDS.has(call.cmd))
    .map((call) => (call.cmd === 'set_system_mute' ? `mute ${String(call.args.muted)}` : `volume ${String(call.args.volume)}`))
}

export interface Console {
  log: MockInstance
  warn: MockInstance
  error: MockInstance
}

/**
 * Fake audio element and timers that leave setImmediate alone, so that
 * flushPromises still drains the SQL bridge while time stands still; answers
 * the held-back console of the test (see `ui/test-utils/setup.ts`).
 */
export function prepare(): Console {
  FakeAudio.install()
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  nativeFakes().onCommand('set_system_mute', () => null)
  nativeFakes().onCommand('set_system_volume', () => null)
  return { log: vi.mocked(console.log), warn: vi.mocked(console.warn), error: vi.mocked(console.error) }
}

/** A new run of the page with the modules the bell tests look into. */
export async function newRun() {
  const db = await startRun(() => import('@/db'))
  const { useAudioPlayerStore } = await import('@/player/audioPlayer')
  const kit = await import('@/kit')
  // The lazily loaded bindings are loaded here once, so that the card's own
  // loads of them resolve at once instead of waiting on the module loader.
  await import('@/native/dialog')
  await import('@/native/fs')
  return {
    db,
    player: useAudioPlayerStore(),
    alerts: kit.useAlertStore(),
    confirmation: kit.useConfirmationStore(),
  }
}

export async function mountView(component: Component, props: Record<string, unknown> = {}): Promise<VueWrapper> {
  const wrapper = mount(component, {
    props,
    global: { plugins: [i18n, { install: (app) => installIcons(app) }] },
  })
  await flushPromises()
  return wrapper
}

/** Lets the sound just handed to the player load with the given length, and start. */
export async function soundLoads(seconds = 60): Promise<FakeAudio> {
  await flushPromises()
  const audio = FakeAudio.last
  audio.loaded(seconds)
  await flushPromises()
  return audio
}

/** Advances the clock and lets everything it set off run. */
export async function elapse(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}
