import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { useAudioPlayerStore } from '@/player/audioPlayer'
import { useRingingBellStore } from '@/player/ringingBell'
import { useCeremonyRoutine, type RoutineCard } from './useCeremonyRoutine'

vi.mock('@/native/media', () => import('@/test-utils/media'))

async function drain(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

/** Lets a card's preview get as far as playing. */
async function untilPlaying(player: ReturnType<typeof useAudioPlayerStore>): Promise<void> {
  for (let i = 0; i < 50 && !player.isPlaying; i++) await drain()
  expect(player.isPlaying).toBe(true)
}

/** A card whose preview plays a sound of its kind in the real player store. */
function cardOf(player: ReturnType<typeof useAudioPlayerStore>, owner: 'silent' | 'ceremony'): RoutineCard & { calls: number } {
  const card = {
    calls: 0,
    async togglePlay() {
      card.calls += 1
      const loading = player.setTrack({ id: 0, filePath: `/sounds/${owner}.mp3`, title: owner, volume: 80, owner })
      await drain()
      FakeAudio.last.loaded(60)
      await loading
      await player.play()
    },
  }
  return card
}

beforeEach(() => {
  FakeAudio.install()
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
})

describe('useCeremonyRoutine', () => {
  it('refuses a second start while it runs', async () => {
    const player = useAudioPlayerStore()
    const silent = cardOf(player, 'silent')
    const routine = useCeremonyRoutine({ player, silentCard: () => silent, ceremonyCard: () => null, onFailure: vi.fn() })
    const first = routine.runCeremonyRoutine()
    await untilPlaying(player)
    await routine.runCeremonyRoutine()
    expect(silent.calls).toBe(1)
    expect(routine.running.value).toBe(true)

    FakeAudio.last.emit('ended')
    await vi.advanceTimersByTimeAsync(500)
    // The anthem card is gone: its step plays nothing, and the routine ends.
    await vi.advanceTimersByTimeAsync(3000)
    await first
    expect(routine.running.value).toBe(false)
    expect(routine.stepText.value).toBe('')
  })

  it.each([
    ['reports a failure', false, 1],
    ['stays quiet about a failure after a cancel', true, 0],
  ])('%s and resets its flags', async (_, cancelFirst, failures) => {
    const player = useAudioPlayerStore()
    const onFailure = vi.fn()
    const routine = useCeremonyRoutine({
      player,
      silentCard: () => ({
        togglePlay: async () => {
          if (cancelFirst) routine.cancel()
          throw new Error('broken card')
        },
      }),
      ceremonyCard: () => null,
      onFailure,
    })
    await routine.runCeremonyRoutine()
    expect(onFailure).toHaveBeenCalledTimes(failures)
    expect([routine.running.value, routine.cancelled.value, routine.stepText.value]).toEqual([false, false, ''])
  })

  it.each([
    ['starts the moment of silence once the bell has ended', false, 1],
    ['ends without a sound when it is cancelled while the bell rings', true, 0],
  ])('started while a bell rings, %s', async (_, cancelFirst, calls) => {
    const player = useAudioPlayerStore()
    const bell = useRingingBellStore()
    bell.ringing = true
    const silent = cardOf(player, 'silent')
    const routine = useCeremonyRoutine({ player, silentCard: () => silent, ceremonyCard: () => null, onFailure: vi.fn() })
    const run = routine.runCeremonyRoutine()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(silent.calls).toBe(0)
    if (cancelFirst) routine.cancel()
    else bell.ringing = false
    await vi.advanceTimersByTimeAsync(0)
    if (!cancelFirst) await untilPlaying(player)
    expect(silent.calls).toBe(calls)
    if (cancelFirst) {
      await run
      expect(routine.running.value).toBe(false)
    }
  })

  it('ends on a stop while the sound it started never answers', async () => {
    const player = useAudioPlayerStore()
    const onFailure = vi.fn()
    // The element takes the play call and never settles it, as a stalled media pipeline does.
    const stalled: RoutineCard = {
      async togglePlay() {
        const loading = player.setTrack({ id: 0, filePath: '/sounds/silent.mp3', title: 'silent', volume: 80, owner: 'silent' })
        await drain()
        FakeAudio.last.loaded(60)
        await loading
        FakeAudio.last.play.mockImplementationOnce(() => new Promise<void>(() => {}))
        await player.play()
      },
    }
    const routine = useCeremonyRoutine({ player, silentCard: () => stalled, ceremonyCard: () => null, onFailure })
    const run = routine.runCeremonyRoutine()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(FakeAudio.last.play).toHaveBeenCalledTimes(1)
    expect(routine.running.value).toBe(true)

    routine.cancel()
    await run
    expect([routine.running.value, routine.cancelled.value, routine.stepText.value]).toEqual([false, false, ''])
    expect(onFailure).not.toHaveBeenCalled()
  })

  it('keeps waiting when the same kind plays again within the grace time', async () => {
    const player = useAudioPlayerStore()
    const silent = cardOf(player, 'silent')
    const ceremony = cardOf(player, 'ceremony')
    const routine = useCeremonyRoutine({ player, silentCard: () => silent, ceremonyCard: () => ceremony, onFailure: vi.fn() })
    void routine.runCeremonyRoutine()
    await untilPlaying(player)
    FakeAudio.last.emit('ended')
    await vi.advanceTimersByTimeAsync(200)
    await silent.togglePlay()
    await untilPlaying(player)
    await vi.advanceTimersByTimeAsync(1000)
    expect(ceremony.calls).toBe(0)
    expect(routine.stepText.value).toBe('start_ceremony_routine_step_1')
  })
})
