import { watch } from 'vue'
import type { Router } from 'vue-router'
import type { useAudioPlayerStore } from '@/player/audioPlayer'
import { ConnectionCheckResult, type ErrorPageType, type useConnectivity } from './connectivity'

export interface OnlineGateOptions {
  router: Router
  player: ReturnType<typeof useAudioPlayerStore>
  connectivity: ReturnType<typeof useConnectivity>
}

/** How often the gate is run again while the error page is shown. */
export const ERROR_RECHECK_INTERVAL_MS = 60_000

/**
 * The online and version gate. A failing check switches all playback off and
 * shows the error page; a passing one switches playback on again and leaves
 * the current page where it is, except the error page: the bell handler
 * ignores every bell there, so a check that passes returns to the home page.
 */
export function createOnlineGate({ router, player, connectivity }: OnlineGateOptions) {
  async function fail(type: ErrorPageType): Promise<void> {
    player.isDisablePlayer = true
    await router.push({ name: 'error', query: { type } })
  }

  return async function runOnlineGate(): Promise<void> {
    if (!connectivity.checkInternet()) {
      await fail(ConnectionCheckResult.NO_INTERNET)
      return
    }
    const { result } = await connectivity.checkAppVersion()
    if (result === ConnectionCheckResult.UPDATE || result === ConnectionCheckResult.SERVER_ERROR) {
      await fail(result)
      return
    }
    player.isDisablePlayer = false
    if (router.currentRoute.value.name === 'error') await router.push('/')
  }
}

/**
 * Runs the gate every minute while the error page is shown, so that a short
 * outage (a night check that failed) does not silence the bells until
 * someone presses Retry. A check still waiting for its answer is not doubled.
 * Answers the function that ends the watching.
 */
export function recheckOnErrorPage(router: Router, runOnlineGate: () => Promise<void>): () => void {
  let timer: ReturnType<typeof setInterval> | null = null
  let checking = false

  async function recheck(): Promise<void> {
    if (checking) return
    checking = true
    try {
      await runOnlineGate()
    } catch (error) {
      console.error('[App] Çevrimiçi denetim hatası:', error)
    } finally {
      checking = false
    }
  }

  function stopTimer(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  const stopWatching = watch(
    () => router.currentRoute.value.name,
    (name) => {
      if (name !== 'error') stopTimer()
      else if (timer === null) timer = setInterval(() => void recheck(), ERROR_RECHECK_INTERVAL_MS)
    },
    { immediate: true },
  )

  return () => {
    stopWatching()
    stopTimer()
  }
}

/** The night hours in which the gate is repeated: 22:00 to 06:59. */
export function isNightHour(hour: number): boolean {
  return hour > 21 || hour < 7
}
