import type { Router } from 'vue-router'
import type { useAudioPlayerStore } from '@/player/audioPlayer'
import { ConnectionCheckResult, type ErrorPageType, type useConnectivity } from './connectivity'

export interface OnlineGateOptions {
  router: Router
  player: ReturnType<typeof useAudioPlayerStore>
  connectivity: ReturnType<typeof useConnectivity>
}

/**
 * The online and version gate. A failing check switches all playback off and
 * shows the error page; a passing one switches playback on again and leaves
 * the current page, the error page included, where it is.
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
  }
}

/** The night hours in which the gate is repeated: 22:00 to 06:59. */
export function isNightHour(hour: number): boolean {
  return hour > 21 || hour < 7
}
