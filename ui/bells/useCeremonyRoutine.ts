import { nextTick, ref, watch } from 'vue'
import type { BellTypeName } from '@/db'
import type { MessageKey } from '@/i18n'
import type { useAudioPlayerStore } from '@/player/audioPlayer'
import { useRingingBellStore } from '@/player/ringingBell'

/** How long a sound may take to start before its step goes on without it. */
export const START_WAIT_MS = 3000
/**
 * How long the player may stay silent before a step counts as ended: a
 * preview that is started again at once (a replay of the same card) keeps
 * its step going.
 */
export const END_GRACE_MS = 500

/** What the routine needs of a bell card. */
export interface RoutineCard {
  togglePlay(force?: boolean): Promise<void>
}

export interface CeremonyRoutineOptions {
  player: ReturnType<typeof useAudioPlayerStore>
  /** The cards as they are now; none once the page has gone away. */
  silentCard: () => RoutineCard | null | undefined
  ceremonyCard: () => RoutineCard | null | undefined
  onFailure: () => void
}

/**
 * The ceremony: the moment of silence to its end, then the national anthem
 * to its end, each started by its card's preview. A sound is started only
 * once a ringing bell has ended: started over the bell it would cut it off,
 * and the bell's end would then stop it.
 */
export function useCeremonyRoutine(options: CeremonyRoutineOptions) {
  const { player } = options
  const ringingBell = useRingingBellStore()
  const running = ref(false)
  const cancelled = ref(false)
  /** The message key of the step that runs; empty while idle. */
  const stepText = ref<MessageKey | ''>('')

  function waitForPlaying(): Promise<void> {
    if (player.isPlaying) return Promise.resolve()
    return new Promise((resolve) => {
      const timer = setTimeout(finish, START_WAIT_MS)
      const unwatch = watch(
        () => player.isPlaying,
        (playing) => {
          if (playing) finish()
        },
        { flush: 'sync' },
      )
      function finish(): void {
        clearTimeout(timer)
        unwatch()
        resolve()
      }
    })
  }

  function waitForEnd(kind: BellTypeName): Promise<void> {
    if (!player.isPlaying) return Promise.resolve()
    return new Promise((resolve) => {
      const graceTimers = new Set<ReturnType<typeof setTimeout>>()
      let done = false
      const unwatch = watch(
        [() => player.isPlaying, () => player.currentTrack?.owner, cancelled],
        ([playing, owner, isCancelled]) => {
          if (isCancelled) return finish()
          if (!playing) {
            const timer = setTimeout(() => {
              graceTimers.delete(timer)
              const stillSilent = !player.isPlaying
              const otherSound = player.currentTrack?.owner !== kind
              if (cancelled.value || stillSilent || otherSound) finish()
            }, END_GRACE_MS)
            graceTimers.add(timer)
            return
          }
          // Another card's preview took the player: this step is over.
          if (owner !== undefined && owner !== kind) finish()
        },
        { flush: 'sync' },
      )
      function finish(): void {
        if (done) return
        done = true
        unwatch()
        for (const timer of graceTimers) clearTimeout(timer)
        resolve()
      }
    })
  }

  function waitForBellEnd(): Promise<void> {
    if (!ringingBell.ringing) return Promise.resolve()
    return new Promise((resolve) => {
      const unwatch = watch(
        [() => ringingBell.ringing, cancelled],
        ([ringing, isCancelled]) => {
          if (ringing && !isCancelled) return
          unwatch()
          resolve()
        },
        { flush: 'sync' },
      )
    })
  }

  /**
   * Waits for `work` or for a cancel, whichever comes first. A play call
   * that the media backend never answers must not hold the routine past the
   * user's stop, or its start button stays disabled for as long as the page
   * is open. A failure of `work` after the cancel is no longer reported.
   */
  async function unlessCancelled(work: Promise<void> | undefined): Promise<void> {
    if (!work) return
    work.catch(() => undefined)
    let unwatch = (): void => undefined
    const cancelledMeanwhile = new Promise<void>((resolve) => {
      unwatch = watch(
        cancelled,
        (isCancelled) => {
          if (isCancelled) resolve()
        },
        { flush: 'sync', immediate: true },
      )
    })
    try {
      await Promise.race([work, cancelledMeanwhile])
    } finally {
      unwatch()
    }
  }

  /** Starts a step's sound through its card, after any ringing bell. False when the routine was cancelled meanwhile. */
  async function startStep(card: () => RoutineCard | null | undefined): Promise<boolean> {
    await waitForBellEnd()
    if (cancelled.value) return false
    await unlessCancelled(card()?.togglePlay(true))
    if (cancelled.value) return false
    await waitForPlaying()
    return true
  }

  async function runCeremonyRoutine(): Promise<void> {
    if (running.value) return
    cancelled.value = false
    running.value = true
    try {
      stepText.value = 'start_ceremony_routine_step_1'
      if (!(await startStep(options.silentCard)) || cancelled.value) return
      await waitForEnd('silent')
      await nextTick()
      if (cancelled.value) return

      stepText.value = 'start_ceremony_routine_step_2'
      if (!(await startStep(options.ceremonyCard))) return
      await nextTick()
      if (cancelled.value) return
      await waitForEnd('ceremony')
    } catch {
      if (!cancelled.value) options.onFailure()
    } finally {
      running.value = false
      stepText.value = ''
      cancelled.value = false
    }
  }

  /** A user's click on a card's play or stop button ends the routine. */
  function cancel(): void {
    if (running.value) cancelled.value = true
  }

  return { running, cancelled, stepText, runCeremonyRoutine, cancel }
}
