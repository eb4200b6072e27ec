import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import type { RouteLocationNormalizedLoaded } from 'vue-router'
import { nativeFakes } from '@/test-utils/native'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { BELL_LOAD_LIMIT_MS, MEDIA_LOAD_ATTEMPTS, useAudioPlayerStore } from './audioPlayer'
import { useBellRinging, type BellPayload } from './useBellRinging'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

const AUDIO_COMMANDS = new Set(['set_system_mute', 'set_system_volume'])

/** The audio commands sent so far, in order, as "name value". */
function audioCommands(): string[] {
  return nativeFakes()
    .invokes.filter((call) => AUDIO_COMMANDS.has(call.cmd))
    .map((call) => `${call.cmd} ${String(call.args.muted ?? call.args.volume)}`)
}

function bell(overrides: Partial<BellPayload> = {}): { event: string; id: number; payload: BellPayload } {
  return {
    event: 'trigger-bell',
    id: 1,
    payload: {
      bell_type: 'entry',
      sound_file: 'public/sounds/breeze.mp3',
      volume: 60,
      duration: 30,
      music_broadcast: false,
      ...overrides,
    },
  }
}

async function settle(): Promise<void> {
  for (let i = 0; i < 30; i++) await Promise.resolve()
}

function setUp(routeName = 'home') {
  const route = reactive({ name: routeName }) as unknown as RouteLocationNormalizedLoaded
  const player = useAudioPlayerStore()
  const playActivePlaylist = vi.fn(async () => {})
  const ringing = useBellRinging({ route, player, playActivePlaylist })
  nativeFakes().onCommand('set_system_mute', () => null)
  nativeFakes().onCommand('set_system_volume', () => null)
  return { route, player, playActivePlaylist, ...ringing }
}

/** Rings a bell and lets its sound load and start. */
async function ring(ctx: ReturnType<typeof setUp>, overrides: Partial<BellPayload> = {}): Promise<void> {
  const handled = ctx.onTriggerBell(bell(overrides))
  await settle()
  FakeAudio.last.loaded(20)
  await handled
}

async function startMusic(player: ReturnType<typeof useAudioPlayerStore>): Promise<FakeAudio> {
  const loading = player.setTrack({ id: 0, filePath: '/music/a.mp3', title: 'Music', volume: 70 })
  await settle()
  const audio = FakeAudio.last
  audio.loaded(200)
  await loading
  await player.play()
  return audio
}

beforeEach(() => {
  FakeAudio.install()
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('onTriggerBell', () => {
  it('ignores a bell on the error page and leaves the mute state alone', async () => {
    const ctx = setUp('error')
    const stop = vi.spyOn(ctx.player, 'stop')
    await ctx.onTriggerBell(bell())
    expect(console.log).toHaveBeenCalledWith('[Bell] Error sayfasında, zil tetiklenmedi')
    expect(audioCommands()).toEqual([])
    expect(stop).not.toHaveBeenCalled()
    expect(ctx.bellOverlay.visible).toBe(false)
    expect(FakeAudio.instances).toHaveLength(0)
  })

  it('unmutes at 80 %, shows the overlay and plays the sound at the bell volume', async () => {
    const ctx = setUp()
    await ring(ctx, { volume: 60, duration: 30 })
    expect(audioCommands()).toEqual(['set_system_mute false', 'set_system_volume 80'])
    expect(ctx.bellOverlay).toMatchObject({ visible: true, bellType: 'entry', duration: 30, remainingTime: 30 })
    expect(FakeAudio.last.src).toBe('data:,/sounds/breeze.mp3')
    expect(FakeAudio.last.volume).toBeCloseTo(0.6)
    expect(ctx.player.isPlaying).toBe(true)
    expect(ctx.player.currentTrack?.title).toBe('entry')
    expect(console.log).toHaveBeenCalledWith('[Bell] Sistem unmute edildi, volume :%.', 60)
  })

  it('loads the sound while the PC is set to the bell volume and plays it only once that is done', async () => {
    const ctx = setUp()
    let volumeSet = () => {}
    nativeFakes().onCommand('set_system_volume', () => new Promise<null>((resolve) => (volumeSet = () => resolve(null))))
    const handled = ctx.onTriggerBell(bell())
    await settle()
    expect(audioCommands()).toEqual(['set_system_mute false', 'set_system_volume 80'])
    FakeAudio.last.loaded(20)
    await settle()
    expect(FakeAudio.last.src).toBe('data:,/sounds/breeze.mp3')
    expect(FakeAudio.last.play).not.toHaveBeenCalled()
    volumeSet()
    await handled
    expect(FakeAudio.last.play).toHaveBeenCalledTimes(1)
    expect(ctx.player.isPlaying).toBe(true)
  })

  it('fades break music out over 6 s and waits 0.75 s before an entry bell', async () => {
    const ctx = setUp()
    const music = await startMusic(ctx.player)
    const handled = ctx.onTriggerBell(bell({ bell_type: 'entry' }))

    await vi.advanceTimersByTimeAsync(6000)
    expect(music.volume).toBe(0)
    expect(ctx.player.currentTrack?.title).toBe('Music')
    await vi.advanceTimersByTimeAsync(749)
    expect(audioCommands()).toEqual([])
    expect(ctx.bellOverlay.visible).toBe(false)

    await vi.advanceTimersByTimeAsync(1)
    await settle()
    expect(music.pause).toHaveBeenCalled()
    expect(audioCommands()).toEqual(['set_system_mute false', 'set_system_volume 80'])
    expect(ctx.bellOverlay.visible).toBe(true)
    FakeAudio.last.loaded(20)
    await handled
    expect(ctx.player.currentTrack?.title).toBe('entry')
  })

  it.each(['exit', 'teacher'])('stops break music at once for a %s bell', async (bellType) => {
    const ctx = setUp()
    const music = await startMusic(ctx.player)
    void ctx.onTriggerBell(bell({ bell_type: bellType }))
    await settle()
    expect(music.pause).toHaveBeenCalled()
    expect(music.volume).toBeCloseTo(0.7)
    expect(ctx.bellOverlay).toMatchObject({ visible: true, bellType })
  })

  it('closes an earlier overlay without muting, and the new bell decides what follows', async () => {
    const ctx = setUp()
    await ring(ctx, { bell_type: 'exit', music_broadcast: true, duration: 30 })
    await vi.advanceTimersByTimeAsync(5000)
    expect(ctx.bellOverlay.remainingTime).toBe(25)

    await ring(ctx, { bell_type: 'teacher', duration: 10 })
    expect(ctx.bellOverlay).toMatchObject({ visible: true, bellType: 'teacher', remainingTime: 10 })
    expect(ctx.broadcastState.active).toBe(false)
    expect(audioCommands()).not.toContain('set_system_mute true')

    await vi.advanceTimersByTimeAsync(10_000)
    expect(ctx.bellOverlay.visible).toBe(false)
    // The earlier bell's countdown is gone: nothing more happens at its end.
    await vi.advanceTimersByTimeAsync(30_000)
    expect(audioCommands().filter((line) => line === 'set_system_mute true')).toHaveLength(1)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
  })

  it('keeps the PC unmuted and starts the music 2 s after an exit bell with music runs out', async () => {
    const ctx = setUp()
    await ring(ctx, { bell_type: 'exit', music_broadcast: true, duration: 3 })
    expect(ctx.broadcastState.active).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    expect(ctx.bellOverlay.visible).toBe(false)
    expect(ctx.player.currentTrack).toBeNull()
    expect(audioCommands()).not.toContain('set_system_mute true')

    await vi.advanceTimersByTimeAsync(1999)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(ctx.playActivePlaylist).toHaveBeenCalledWith(6000)
    expect(audioCommands()).not.toContain('set_system_mute true')
  })

  it('mutes and starts no music when the same bell is stopped with the Stop button', async () => {
    const ctx = setUp()
    await ring(ctx, { bell_type: 'exit', music_broadcast: true, duration: 30 })
    await vi.advanceTimersByTimeAsync(4000)
    await ctx.handleBellStop()
    expect(ctx.bellOverlay.visible).toBe(false)
    expect(audioCommands().at(-1)).toBe('set_system_mute true')
    expect(ctx.broadcastState.active).toBe(false)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
  })

  it.each([
    ['an entry bell', { bell_type: 'entry', music_broadcast: true }],
    ['a teacher bell', { bell_type: 'teacher', music_broadcast: true }],
    ['an exit bell without music', { bell_type: 'exit', music_broadcast: false }],
  ])('mutes when the countdown of %s ends', async (_what, overrides) => {
    const ctx = setUp()
    await ring(ctx, { ...overrides, duration: 2 })
    await vi.advanceTimersByTimeAsync(2000)
    expect(audioCommands().at(-1)).toBe('set_system_mute true')
    await vi.advanceTimersByTimeAsync(5000)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
  })

  it('counts down from the duration and closes a bell of duration 0 at the first tick', async () => {
    const ctx = setUp()
    await ring(ctx, { duration: 75 })
    expect(ctx.bellOverlay.remainingTime).toBe(75)
    await vi.advanceTimersByTimeAsync(1000)
    expect(ctx.bellOverlay.remainingTime).toBe(74)
    await ctx.handleBellStop()

    await ring(ctx, { duration: 0 })
    expect(ctx.bellOverlay).toMatchObject({ visible: true, remainingTime: 0 })
    await vi.advanceTimersByTimeAsync(999)
    expect(ctx.bellOverlay.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(ctx.bellOverlay.visible).toBe(false)
    expect(audioCommands().at(-1)).toBe('set_system_mute true')
  })

  it('cuts a sound longer than the duration and leaves silence after a shorter one', async () => {
    const ctx = setUp()
    await ring(ctx, { duration: 5 })
    const sound = FakeAudio.last
    sound.emit('ended')
    // The sound's own end stops the player; the overlay keeps counting.
    expect(ctx.player.currentTrack).toBeNull()
    expect(ctx.bellOverlay.visible).toBe(true)
    await vi.advanceTimersByTimeAsync(5000)
    expect(ctx.bellOverlay.visible).toBe(false)

    await ring(ctx, { duration: 2 })
    const longSound = FakeAudio.last
    await vi.advanceTimersByTimeAsync(2000)
    expect(longSound.pause).toHaveBeenCalled()
    expect(ctx.player.isPlaying).toBe(false)
  })

  it('still shows and plays the bell when the audio commands fail', async () => {
    const ctx = setUp()
    nativeFakes().onCommand('set_system_mute', () => {
      throw new Error('pulse is gone')
    })
    await ring(ctx)
    expect(console.error).toHaveBeenCalledWith('[Bell] Sistem ses kontrolü hatası:', 'pulse is gone')
    expect(nativeFakes().invokesOf('set_system_volume')).toHaveLength(0)
    expect(ctx.bellOverlay.visible).toBe(true)
    expect(ctx.player.isPlaying).toBe(true)

    await vi.advanceTimersByTimeAsync(30_000)
    expect(console.error).toHaveBeenCalledWith('[AudioControl] Sistem mute hatası:', 'pulse is gone')
    expect(ctx.bellOverlay.visible).toBe(false)
  })

  it.each([
    ['its countdown', 1000],
    ['the wait for its music', 4000],
  ])('leaves nothing running once disposed during %s', async (_while, after) => {
    const ctx = setUp()
    await ring(ctx, { bell_type: 'exit', music_broadcast: true, duration: 3 })
    await vi.advanceTimersByTimeAsync(after)
    ctx.dispose()
    expect(vi.getTimerCount()).toBe(0)
    await vi.advanceTimersByTimeAsync(60_000)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
  })

  it('does not start the music of a bell when another bell comes during the 2 s delay', async () => {
    const ctx = setUp()
    await ring(ctx, { bell_type: 'exit', music_broadcast: true, duration: 1 })
    await vi.advanceTimersByTimeAsync(1000)
    await vi.advanceTimersByTimeAsync(500)
    await ring(ctx, { bell_type: 'teacher', duration: 10 })
    await vi.advanceTimersByTimeAsync(2000)
    expect(ctx.playActivePlaylist).not.toHaveBeenCalled()
    expect(ctx.player.currentTrack?.title).toBe('teacher')
  })

  it.each([
    ['entry', 'sounds/9b1c-gone.mp3', 'breeze.mp3'],
    ['exit', '/media/usb/zil.mp3', 'vibes.mp3'],
    ['teacher', 'sounds/gone.mp3', 'wakeup.mp3'],
  ])("plays the %s kind's built-in sound when %s cannot be loaded, and says so", async (kind, missing, builtIn) => {
    const ctx = setUp()
    const handled = ctx.onTriggerBell(bell({ bell_type: kind, sound_file: missing, volume: 55 }))
    await settle()
    const failed = FakeAudio.last
    for (let attempt = 0; attempt < MEDIA_LOAD_ATTEMPTS; attempt++) {
      failed.emit('error')
      await settle()
    }
    expect(FakeAudio.last).not.toBe(failed)
    FakeAudio.last.loaded(20)
    await handled
    expect(FakeAudio.last.src).toBe(`data:,/sounds/${builtIn}`)
    expect(FakeAudio.last.volume).toBeCloseTo(0.55)
    expect(ctx.player.isPlaying).toBe(true)
    expect(console.warn).toHaveBeenCalledWith(
      `[Bell] ${missing} yüklenemedi, ${kind} zilinin yerleşik sesi çalınıyor: public/sounds/${builtIn}`,
    )
  })

  it("plays the kind's built-in sound when the bell's own sound never finishes loading", async () => {
    const ctx = setUp()
    const handled = ctx.onTriggerBell(bell({ bell_type: 'exit', sound_file: '/media/nfs/zil.mp3', volume: 55 }))
    await settle()
    const stuck = FakeAudio.last
    // The media backend answers neither with the sound's length nor with an error.
    await vi.advanceTimersByTimeAsync(BELL_LOAD_LIMIT_MS - 1)
    expect(FakeAudio.last).toBe(stuck)
    await vi.advanceTimersByTimeAsync(1)
    expect(FakeAudio.last).not.toBe(stuck)
    FakeAudio.last.loaded(20)
    await handled
    expect(FakeAudio.last.src).toBe('data:,/sounds/vibes.mp3')
    expect(ctx.player.isPlaying).toBe(true)
    expect(ctx.bellOverlay).toMatchObject({ visible: true, bellType: 'exit' })
    expect(console.warn).toHaveBeenCalledWith(
      '[Bell] /media/nfs/zil.mp3 yüklenemedi, exit zilinin yerleşik sesi çalınıyor: public/sounds/vibes.mp3',
    )
  })

  it('tries no other sound when the built-in sound itself cannot be loaded', async () => {
    const ctx = setUp()
    const handled = ctx.onTriggerBell(bell({ sound_file: 'public/sounds/breeze.mp3' }))
    await settle()
    for (let attempt = 0; attempt < MEDIA_LOAD_ATTEMPTS; attempt++) {
      FakeAudio.last.emit('error')
      await settle()
    }
    await handled
    expect(FakeAudio.instances).toHaveLength(1)
    expect(ctx.bellOverlay.visible).toBe(true)
  })

  it('does not start a sound that finished loading after its bell was stopped', async () => {
    const ctx = setUp()
    const handled = ctx.onTriggerBell(bell())
    await settle()
    await ctx.handleBellStop()
    FakeAudio.last.loaded(20)
    await handled
    expect(FakeAudio.last.play).not.toHaveBeenCalled()
    expect(ctx.player.isPlaying).toBe(false)
  })
})
