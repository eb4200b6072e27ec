import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { BELL_LOAD_LIMIT_MS, MEDIA_LOAD_ATTEMPTS, MUSIC_LOAD_LIMIT_MS, useAudioPlayerStore, type PlayerTrack } from './audioPlayer'
import { toPlayableUrl } from '@/native/media'
import { convertFileSrc } from '@/native/core'

vi.mock('@/native/core', () => ({
  invoke: vi.fn(),
  convertFileSrc: vi.fn((path: string) => `asset://localhost/${encodeURIComponent(path)}`),
}))
vi.mock('@/native/media', () => ({
  toPlayableUrl: vi.fn(async (address: string) => `data:,${address.length}`),
}))

const track: PlayerTrack = { id: 0, filePath: '/sounds/breeze.mp3', title: 'entry', volume: 80, duration: 30 }

async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

/** Loads a track of the given length and starts it, as a bell does. */
async function playing(store: ReturnType<typeof useAudioPlayerStore>, seconds = 180, volume = 80): Promise<FakeAudio> {
  const loading = store.setTrack({ ...track, volume })
  await settle()
  const audio = FakeAudio.last
  audio.loaded(seconds)
  await loading
  await store.play()
  return audio
}

beforeEach(() => {
  localStorage.clear()
  FakeAudio.install()
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('audio player fades', () => {
  it('fades out from 0.8 over 6000 ms in 120 steps and completes 750 ms after reaching 0', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    let done = false
    void store.fadeOut(6000).then(() => {
      done = true
    })

    for (let step = 1; step < 120; step++) {
      await vi.advanceTimersByTimeAsync(50)
      const level = 0.8 - (0.8 / 120) * step
      expect(store.volume, `step ${step}`).toBe(Math.round(level * 100))
    }
    // The last step before the end still sounds: the level reaches 0 only at 6.0 s.
    expect(audio.volume).toBeGreaterThan(0)
    await vi.advanceTimersByTimeAsync(50)
    expect(audio.volume).toBe(0)
    expect(store.volume).toBe(0)
    // The fade neither pauses nor stops the track; the caller does.
    expect(store.isPlaying).toBe(true)
    expect(store.currentTrack).not.toBeNull()

    await vi.advanceTimersByTimeAsync(749)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(done).toBe(true)
  })

  it('fades in to 70 over 6000 ms', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    let done = false
    void store.fadeIn(70, 6000).then(() => {
      done = true
    })
    expect(store.volume).toBe(0)
    expect(audio.volume).toBe(0)

    await vi.advanceTimersByTimeAsync(3000)
    expect(store.volume).toBe(35)
    await vi.advanceTimersByTimeAsync(2950)
    expect(store.volume).toBeLessThan(70)
    expect(done).toBe(false)
    await vi.advanceTimersByTimeAsync(50)
    expect(store.volume).toBe(70)
    expect(audio.volume).toBeCloseTo(0.7)
    expect(done).toBe(true)
  })

  it('ends a fade-out on time when the page runs its timers late', async () => {
    // A busy page fires its 50 ms timers late; the fade follows the clock, not
    // the count of steps, so the bell waiting for it is not held back.
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    let done = false
    void store.fadeOut(6000).then(() => {
      done = true
    })
    await vi.advanceTimersByTimeAsync(50)
    expect(store.volume).toBe(79)

    vi.setSystemTime(Date.now() + 3000)
    await vi.advanceTimersByTimeAsync(50)
    expect(store.volume).toBe(Math.round((0.8 - (0.8 * 3100) / 6000) * 100))
    vi.setSystemTime(Date.now() + 2900)
    await vi.advanceTimersByTimeAsync(50)
    expect(audio.volume).toBe(0)
    await vi.advanceTimersByTimeAsync(750)
    expect(done).toBe(true)
  })

  it('sets the end level at the first step when the time is below one step', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    let done = false
    void store.fadeIn(60, 30).then(() => {
      done = true
    })
    await vi.advanceTimersByTimeAsync(49)
    expect(store.volume).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(store.volume).toBe(60)
    expect(audio.volume).toBeCloseTo(0.6)
    expect(done).toBe(true)
  })

  it('completes a fade-out at once and leaves the volume when nothing plays', async () => {
    const store = useAudioPlayerStore()
    await expect(store.fadeOut(6000)).resolves.toBeUndefined()

    const loading = store.setTrack(track)
    await settle()
    FakeAudio.last.loaded(10)
    await loading
    let done = false
    void store.fadeOut(6000).then(() => {
      done = true
    })
    await settle()
    expect(done).toBe(true)
    expect(store.volume).toBe(80)
    expect(FakeAudio.last.volume).toBeCloseTo(0.8)
    expect(vi.getTimerCount()).toBe(0)
  })

  it.each([
    ['fade-in', (store: ReturnType<typeof useAudioPlayerStore>) => store.fadeIn(50, 1000)],
    ['fade-out', (store: ReturnType<typeof useAudioPlayerStore>) => store.fadeOut(1000)],
  ])('ends a %s early when a bell replaces the track, which keeps its own volume', async (_name, fade) => {
    const store = useAudioPlayerStore()
    await playing(store)
    let done = false
    void fade(store).then(() => {
      done = true
    })
    await vi.advanceTimersByTimeAsync(500)
    const replacing = store.setTrack({ ...track, title: 'exit', volume: 90 })
    await settle()
    const second = FakeAudio.last
    second.loaded(20)
    await replacing
    await vi.advanceTimersByTimeAsync(1000)
    expect(second.volume).toBeCloseTo(0.9)
    expect(store.volume).toBe(90)
    expect(done).toBe(true)
    expect(vi.getTimerCount()).toBe(0)
  })
})

describe('one fade at a time', () => {
  type Store = ReturnType<typeof useAudioPlayerStore>
  it.each([
    {
      what: 'a fade-out over a fade-in that still runs',
      first: (store: Store) => store.fadeIn(70, 6000),
      second: (store: Store) => store.fadeOut(6000),
      direction: -1,
      end: 0,
    },
    {
      what: 'a fade-in over a fade-out that still runs',
      first: (store: Store) => store.fadeOut(6000),
      second: (store: Store) => store.fadeIn(50, 2000),
      direction: 1,
      end: 50,
    },
  ])('$what ends the first fade, which no longer sets the volume', async ({ first, second, direction, end }) => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    let firstDone = false
    void first(store).then(() => {
      firstDone = true
    })
    await vi.advanceTimersByTimeAsync(3000)
    // A fade-in starts from silence; from there each step goes one way.
    void second(store)
    const levels: number[] = [store.volume]
    await settle()
    // The first fade ends at once: a fade-out that it cut short does not wait its 750 ms.
    expect(firstDone).toBe(true)
    for (let step = 0; step < 140; step++) {
      await vi.advanceTimersByTimeAsync(50)
      levels.push(store.volume)
    }
    const against = levels.slice(1).filter((level, index) => (level - levels[index]!) * direction < 0)
    expect(against, `levels ${levels.join(' ')}`).toEqual([])
    expect(store.volume).toBe(end)
    expect(audio.volume).toBeCloseTo(end / 100)
  })
})

describe('audio player controls', () => {
  it('clamps the volume and the seek position', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store, 180)
    store.setVolume(150)
    expect(store.volume).toBe(100)
    expect(audio.volume).toBe(1)
    store.setVolume(-1)
    expect(store.volume).toBe(0)
    expect(audio.volume).toBe(0)

    store.seek(500)
    expect(store.currentTime).toBe(180)
    store.seek(-5)
    expect(store.currentTime).toBe(0)
    store.seek(90)
    expect(audio.currentTime).toBe(90)
  })

  it('restarts a looping track from 0 at its end', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    store.setLoop(true)
    expect(audio.loop).toBe(true)
    audio.currentTime = 179
    audio.play.mockClear()
    audio.emit('ended')
    await settle()
    expect(audio.currentTime).toBe(0)
    expect(audio.play).toHaveBeenCalledTimes(1)
    expect(store.currentTrack?.title).toBe('entry')
  })

  it('clears the track at its end without a callback and keeps it with one', async () => {
    const store = useAudioPlayerStore()
    let audio = await playing(store)
    audio.emit('ended')
    expect(store.currentTrack).toBeNull()
    expect(store.isPlaying).toBe(false)

    const next = vi.fn()
    store.onTrackEnded(next)
    audio = await playing(store)
    audio.emit('ended')
    expect(next).toHaveBeenCalledTimes(1)
    expect(store.currentTrack).not.toBeNull()
    expect(store.isPlaying).toBe(true)

    // The last caller wins, and none empties the slot.
    const later = vi.fn()
    store.onTrackEnded(later)
    audio.emit('ended')
    expect(later).toHaveBeenCalledTimes(1)
    expect(next).toHaveBeenCalledTimes(1)
    store.onTrackEnded(null)
    audio.emit('ended')
    expect(store.currentTrack).toBeNull()
  })

  it('stops, rewinds and forgets the track but keeps the element', async () => {
    const store = useAudioPlayerStore()
    const audio = await playing(store)
    store.setLoop(true)
    audio.currentTime = 12
    store.stop()
    expect(audio.pause).toHaveBeenCalled()
    expect(audio.currentTime).toBe(0)
    expect(audio.loop).toBe(false)
    expect(store.loop).toBe(false)
    expect(store.isPlaying).toBe(false)
    expect(store.currentTrack).toBeNull()

    audio.play.mockClear()
    await store.play()
    expect(audio.play).not.toHaveBeenCalled()
    expect(console.log).toHaveBeenCalledWith('[AudioPlayer] play called')
  })

  it('does nothing but log when play comes before any track', async () => {
    const store = useAudioPlayerStore()
    await store.play()
    store.pause()
    expect(store.isPlaying).toBe(false)
    expect(FakeAudio.instances).toHaveLength(0)
  })

  it('logs a refused start and leaves isPlaying false', async () => {
    const store = useAudioPlayerStore()
    const loading = store.setTrack(track)
    await settle()
    const audio = FakeAudio.last
    audio.loaded(10)
    await loading
    const refusal = new Error('NotAllowedError')
    audio.refusePlay = refusal
    await store.play()
    expect(store.isPlaying).toBe(false)
    expect(console.error).toHaveBeenCalledWith('Error playing audio:', refusal)
  })

  it('loads and shows a track but starts nothing while the player is disabled', async () => {
    const store = useAudioPlayerStore()
    store.isDisablePlayer = true
    const loading = store.setTrack(track)
    await settle()
    FakeAudio.last.loaded(30)
    await loading
    expect(store.currentTrack?.title).toBe('entry')
    expect(store.duration).toBe(30)
    await store.play()
    expect(FakeAudio.last.play).not.toHaveBeenCalled()
    expect(store.isPlaying).toBe(false)
    expect(console.warn).toHaveBeenCalledWith('[AudioPlayer] Player devre dışı, çalma engellendi.')
  })
})

describe('audio player sources', () => {
  it.each([
    ['a web asset', '/sounds/breeze.mp3', '/sounds/breeze.mp3'],
    ['a URL', 'https://example.test/a.mp3', 'https://example.test/a.mp3'],
    ['a local path with backslashes', 'C:\\Müzik\\a.mp3', `asset://localhost/${encodeURIComponent('C:/Müzik/a.mp3')}`],
    ['an absolute Linux path', 'home/user/a.mp3', `asset://localhost/${encodeURIComponent('home/user/a.mp3')}`],
  ])('hands %s to the element as a playable address', async (_what, filePath, address) => {
    const store = useAudioPlayerStore()
    void store.setTrack({ ...track, filePath })
    await settle()
    expect(toPlayableUrl).toHaveBeenCalledWith(address)
    expect(FakeAudio.last.src).toBe(`data:,${address.length}`)
    if (!filePath.startsWith('/') && !filePath.includes('://')) {
      expect(convertFileSrc).toHaveBeenCalledWith(filePath.replaceAll('\\', '/'))
    }
  })

  it('loads a sound the media backend failed to load again from a fresh address, and plays it', async () => {
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    const loading = store.setTrack(track)
    await settle()
    const audio = FakeAudio.last
    audio.emit('error')
    await settle()
    expect(audio.load).toHaveBeenCalledTimes(2)
    expect(vi.mocked(toPlayableUrl)).toHaveBeenCalledTimes(2)
    audio.loaded(12)
    expect(await loading).toBe(true)
    expect(next).not.toHaveBeenCalled()
    expect(console.warn).not.toHaveBeenCalledWith('Audio load warning:', track.filePath, '- Skipping to next track')
  })

  it('skips a sound that fails once it has loaded, without loading it again', async () => {
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    const loading = store.setTrack(track)
    await settle()
    const audio = FakeAudio.last
    audio.loaded(12)
    expect(await loading).toBe(true)
    audio.emit('error')
    await settle()
    expect(audio.load).toHaveBeenCalledTimes(1)
    expect(next).toHaveBeenCalledTimes(1)
  })

  it('warns and calls the ended callback when the media fails to load every time', async () => {
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    const loading = store.setTrack({ ...track, filePath: '/sounds/missing.mp3' })
    await settle()
    for (let attempt = 1; attempt <= MEDIA_LOAD_ATTEMPTS; attempt++) {
      FakeAudio.last.emit('error')
      await settle()
    }
    expect(await loading).toBe(false)
    expect(FakeAudio.last.load).toHaveBeenCalledTimes(MEDIA_LOAD_ATTEMPTS)
    expect(console.warn).toHaveBeenCalledWith('Audio load warning:', '/sounds/missing.mp3', '- Skipping to next track')
    expect(next).toHaveBeenCalledTimes(1)
    expect(store.currentTrack?.filePath).toBe('/sounds/missing.mp3')
  })

  it('treats an address that cannot be fetched as a load failure', async () => {
    vi.mocked(toPlayableUrl).mockRejectedValueOnce(new Error('404'))
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    await store.setTrack({ ...track, filePath: 'C:\\gone.mp3' })
    expect(console.warn).toHaveBeenCalledWith('Audio load warning:', 'C:\\gone.mp3', '- Skipping to next track')
    expect(next).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['the media backend never answers', 'element', {}, MUSIC_LOAD_LIMIT_MS],
    ['the media backend never answers a bell', 'element', { loadLimitMs: BELL_LOAD_LIMIT_MS }, BELL_LOAD_LIMIT_MS],
    ['the address is never made playable', 'address', { loadLimitMs: BELL_LOAD_LIMIT_MS }, BELL_LOAD_LIMIT_MS],
  ])('gives a load up at its limit when %s, as if it had failed', async (_case, stuck, options, limit) => {
    if (stuck === 'address') vi.mocked(toPlayableUrl).mockReturnValueOnce(new Promise<string>(() => {}))
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    let outcome: boolean | undefined
    void store.setTrack({ ...track, filePath: '/media/stuck.mp3' }, options).then((loaded) => (outcome = loaded))
    await vi.advanceTimersByTimeAsync(limit - 1)
    expect(outcome).toBeUndefined()
    expect(next).not.toHaveBeenCalled()

    await vi.advanceTimersByTimeAsync(1)
    expect(outcome).toBe(false)
    expect(console.warn).toHaveBeenCalledWith(`[AudioPlayer] media did not load within ${limit} ms, giving it up:`, '/media/stuck.mp3')
    expect(console.warn).toHaveBeenCalledWith('Audio load warning:', '/media/stuck.mp3', '- Skipping to next track')
    expect(next).toHaveBeenCalledTimes(1)

    // An answer that comes after all changes nothing.
    const audio = FakeAudio.last
    audio.loaded(60)
    audio.emit('error')
    await vi.advanceTimersByTimeAsync(MUSIC_LOAD_LIMIT_MS)
    expect(store.duration).toBe(0)
    expect(next).toHaveBeenCalledTimes(1)
  })

  it('keeps a track that loaded within its limit', async () => {
    const store = useAudioPlayerStore()
    const next = vi.fn()
    store.onTrackEnded(next)
    const loading = store.setTrack(track, { loadLimitMs: BELL_LOAD_LIMIT_MS })
    await vi.advanceTimersByTimeAsync(BELL_LOAD_LIMIT_MS - 100)
    FakeAudio.last.loaded(30)
    expect(await loading).toBe(true)
    await vi.advanceTimersByTimeAsync(MUSIC_LOAD_LIMIT_MS)
    expect(next).not.toHaveBeenCalled()
    expect(console.warn).not.toHaveBeenCalled()
  })

  it('completes a pending setTrack when a later one replaces the element', async () => {
    const store = useAudioPlayerStore()
    let firstDone = false
    void store.setTrack(track).then(() => {
      firstDone = true
    })
    await settle()
    const first = FakeAudio.last
    void store.setTrack({ ...track, title: 'exit' })
    await settle()
    expect(firstDone).toBe(true)
    expect(first.pause).toHaveBeenCalled()
    expect(first.src).toBe('')
    // The replaced element no longer reaches the store.
    first.currentTime = 42
    first.emit('timeupdate')
    first.emit('error')
    expect(store.currentTime).toBe(0)
    expect(console.warn).not.toHaveBeenCalled()
    expect(store.currentTrack?.title).toBe('exit')
  })
})

describe('saved break-music position', () => {
  it.each([
    ['7', 7, true],
    ['not a number', 0, true],
    [null, 0, false],
  ])('starts from the saved text %s', (saved, expected, logged) => {
    if (saved !== null) localStorage.setItem('currentPlaylistTrackIndex', saved)
    const store = useAudioPlayerStore()
    expect(store.currentPlaylistTrackIndex).toBe(expected)
    const calls = vi.mocked(console.log).mock.calls.filter((call) => call[0] === '[AudioPlayer] Loaded saved index:')
    expect(calls).toEqual(logged ? [['[AudioPlayer] Loaded saved index:', expected]] : [])
  })

  it('writes every change back under its key', () => {
    const store = useAudioPlayerStore()
    store.currentPlaylistTrackIndex = 3
    expect(localStorage.getItem('currentPlaylistTrackIndex')).toBe('3')
    expect(console.log).toHaveBeenCalledWith('[AudioPlayer] currentPlaylistTrackIndex changed:', 3)
  })
})
