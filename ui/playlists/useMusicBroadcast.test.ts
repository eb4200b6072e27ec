import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import type { RouteLocationNormalizedLoaded } from 'vue-router'
import { nativeFakes, startRun } from '@/test-utils/native'
import { FakeAudio } from '@/test-utils/fakeAudio'
import type { BellPayload } from '@/player/useBellRinging'
import { MUSIC_LOAD_LIMIT_MS } from '@/player/audioPlayer'
import { LoadingAudio, institution, musicPath } from './testSupport'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

interface Break {
  tracks?: string[]
  active?: boolean
  shuffle?: boolean
  savedIndex?: string
  volume?: number
  musicEnabled?: boolean
}

/** A page run with the settings, one playlist and the bell handling of the frame. */
async function setUp({ tracks = ['a', 'b', 'c'], active = true, shuffle = false, savedIndex, volume, musicEnabled = true }: Break = {}) {
  if (savedIndex !== undefined) localStorage.setItem('currentPlaylistTrackIndex', savedIndex)
  const modules = await startRun(async () => ({
    db: await import('@/db'),
    ringing: await import('@/player/useBellRinging'),
    music: await import('./useMusicBroadcast'),
    audio: await import('@/player/audioPlayer'),
    settings: await import('@/stores/settings'),
  }))
  const { db } = modules
  await db.saveAppSettings({ ...institution, musicBroadcastEnabled: musicEnabled, musicBroadcastVolume: volume })
  const settings = modules.settings.useSettingsStore()
  await settings.loadSettings()
  const playlist = await db.createPlaylist('Teneffüs')
  for (const name of tracks) await db.addPlaylistTrack(playlist.id, name, musicPath(name))
  if (active) await db.setActivePlaylist(playlist.id)
  if (shuffle) await db.setPlaylistShuffle(playlist.id, true)

  nativeFakes().onCommand('set_system_mute', () => null)
  nativeFakes().onCommand('set_system_volume', () => null)
  const route = reactive({ name: 'home' }) as unknown as RouteLocationNormalizedLoaded
  const player = modules.audio.useAudioPlayerStore()
  // Composed as the frame composes them.
  const music = modules.music.useMusicBroadcast({
    player,
    muteSystem: () => ringing.muteSystem(),
    superseded: () => ringing.musicSuperseded(),
  })
  const ringing = modules.ringing.useBellRinging({ route, player, playActivePlaylist: music.playActivePlaylist })
  return { db, settings, player, ...ringing, broadcastQueue: music.broadcastQueue }
}

type Ctx = Awaited<ReturnType<typeof setUp>>

function bell(overrides: Partial<BellPayload> = {}) {
  const payload: BellPayload = {
    bell_type: 'exit',
    sound_file: 'public/sounds/breeze.mp3',
    volume: 60,
    duration: 3,
    music_broadcast: true,
    ...overrides,
  }
  return { event: 'trigger-bell', id: 1, payload }
}

/** Rings a bell and lets its countdown run out. */
async function ringOut(ctx: Ctx, overrides: Partial<BellPayload> = {}): Promise<void> {
  await ctx.onTriggerBell(bell(overrides))
  await vi.advanceTimersByTimeAsync((overrides.duration ?? 3) * 1000)
}

function mutes(): number {
  return nativeFakes()
    .invokesOf('set_system_mute')
    .filter((call) => call.args.muted === true).length
}

function playing(ctx: Ctx): string | null {
  return ctx.player.isPlaying ? (ctx.player.currentTrack?.title ?? null) : null
}

beforeEach(() => {
  localStorage.clear()
  LoadingAudio.install()
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('break music', () => {
  it('starts 2 s after an exit bell at the saved track, fades in over 6 s and plays on in order', async () => {
    // The shuffle flag is the playlist page's own: breaks always play in order.
    const ctx = await setUp({ savedIndex: '1', shuffle: true })
    await ringOut(ctx)
    expect(playing(ctx)).toBeNull()

    await vi.advanceTimersByTimeAsync(1999)
    expect(playing(ctx)).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(playing(ctx)).toBe('b')
    const first = FakeAudio.last
    expect(first.src).toBe(`data:,asset://localhost/${encodeURIComponent(musicPath('b'))}`)
    expect(first.volume).toBe(0)
    // The track is handed over silent, so starting playback is not heard at
    // the full music volume before the fade begins.
    expect(ctx.player.currentTrack?.volume).toBe(0)
    await vi.advanceTimersByTimeAsync(3000)
    expect(first.volume).toBeCloseTo(0.35)
    await vi.advanceTimersByTimeAsync(3000)
    expect(first.volume).toBeCloseTo(0.7)
    expect(mutes()).toBe(0)

    // A volume set on the bell page during a track applies from the next one.
    await ctx.db.saveAppSettings({ ...institution, musicBroadcastVolume: 40 })
    await ctx.settings.loadSettings()
    expect(first.volume).toBeCloseTo(0.7)

    first.emit('ended')
    await vi.advanceTimersByTimeAsync(0)
    expect(playing(ctx)).toBe('c')
    expect(FakeAudio.last.volume).toBeCloseTo(0.4)
    FakeAudio.last.emit('ended')
    await vi.advanceTimersByTimeAsync(0)
    expect(playing(ctx)).toBe('a')
    expect(localStorage.getItem('currentPlaylistTrackIndex')).toBe('0')
    expect(ctx.broadcastQueue.value.map((track) => track.trackName)).toEqual(['a', 'b', 'c'])
  })

  it.each([['5'], ['-1'], ['ikinci']])('starts with the first track when the saved position is %j', async (savedIndex) => {
    const ctx = await setUp({ savedIndex })
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    expect(playing(ctx)).toBe('a')
    expect(ctx.player.currentPlaylistTrackIndex).toBe(0)
  })

  it.each([
    ['no playlist is active', { active: false }],
    ['the active playlist has no track', { tracks: [] }],
  ])('mutes the PC 2 s after the bell when %s', async (_case, setup) => {
    const ctx = await setUp(setup)
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(1999)
    expect(mutes()).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(mutes()).toBe(1)
    expect(ctx.player.currentTrack).toBeNull()
  })

  it.each([
    ['an exit bell without music', {}, { music_broadcast: false }],
    // The row still carries its flag, but the hours page hides the column that would clear it.
    ['music during breaks switched off', { musicEnabled: false }, {}],
  ])('plays nothing after %s and mutes at its end', async (_case, setup, payload) => {
    const ctx = await setUp(setup)
    await ringOut(ctx, payload)
    expect(mutes()).toBe(1)
    await vi.advanceTimersByTimeAsync(10_000)
    expect(ctx.player.currentTrack).toBeNull()
    expect(FakeAudio.instances).toHaveLength(1)
  })

  it('starts no music when another bell rings during the 2 s wait', async () => {
    const ctx = await setUp()
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(1000)
    await ctx.onTriggerBell(bell({ bell_type: 'teacher', duration: 10 }))
    await vi.advanceTimersByTimeAsync(1500)
    expect(ctx.player.currentTrack?.title).toBe('teacher')
    await vi.advanceTimersByTimeAsync(8500)
    expect(ctx.player.currentTrack).toBeNull()
    expect(FakeAudio.instances).toHaveLength(2)
  })

  it.each([
    // Its sound is loaded before the wait is over.
    ['during the wait', null, 'ceremony', {}],
    // Its sound is loaded after the wait, while the music gets ready.
    ['as the playlists have loaded', '[Music Broadcast] Playlistler yüklendi:', 'entry', {}],
    ['as the tracks have loaded', '[Music Broadcast] Parçalar yüklendi:', 'ceremony', {}],
    ['as the first track is started', '[Music Broadcast] Playlist başlatılıyor: ', 'entry', {}],
    // With nothing to play the music would mute the PC.
    ['with no playlist active', '[Music Broadcast] Playlistler yüklendi:', 'ceremony', { active: false }],
  ] as const)('leaves a sound started by hand %s to play, neither replaced nor muted', async (_moment, marker, owner, setup) => {
    const ctx = await setUp(setup)
    const preview = { id: 0, filePath: '/sounds/anthem.mp3', title: 'İstiklal Marşı', volume: 80, owner }
    const startPreview = () => void ctx.player.setTrack(preview).then(() => ctx.player.play())
    vi.mocked(console.log).mockImplementation((line: unknown) => {
      if (marker !== null && typeof line === 'string' && line.startsWith(marker)) startPreview()
    })
    const loaded: string[] = []
    ctx.player.$onAction(({ name, args }) => {
      if (name === 'setTrack') loaded.push((args[0] as { title: string }).title)
    })
    await ringOut(ctx)
    if (marker === null) {
      await vi.advanceTimersByTimeAsync(1000)
      startPreview()
    }
    await vi.advanceTimersByTimeAsync(10_000)
    expect(playing(ctx)).toBe('İstiklal Marşı')
    expect(FakeAudio.last.volume).toBeCloseTo(0.8)
    expect(loaded).toEqual(['exit', 'İstiklal Marşı'])
    expect(mutes()).toBe(0)
  })

  it('does not start a track that a bell replaced while it was loading', async () => {
    const ctx = await setUp({ tracks: ['slow'] })
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    expect(ctx.player.currentTrack?.title).toBe('slow')
    await ctx.onTriggerBell(bell({ bell_type: 'teacher', duration: 10 }))
    const bellSound = FakeAudio.last
    expect(ctx.player.currentTrack?.title).toBe('teacher')
    // The bell's sound ends with nothing set to follow it: the music never starts.
    bellSound.emit('ended')
    await vi.advanceTimersByTimeAsync(0)
    expect(ctx.player.currentTrack).toBeNull()
    expect(FakeAudio.instances.filter((audio) => audio.play.mock.calls.length > 0)).toEqual([FakeAudio.instances[0], bellSound])
  })

  it.each([
    ['a later track', ['a', 'missing', 'c'], 2, ['a', 'missing', 'c', 'a']],
    ['the first track of the break', ['missing', 'b'], 1, ['missing', 'b', 'b']],
    // A track that failed is not tried again in the same break.
    ['a track once per break', ['a', 'missing'], 2, ['a', 'missing', 'a', 'a']],
  ])('passes over %s that cannot be loaded', async (_case, tracks, ends, loads) => {
    const ctx = await setUp({ tracks })
    const loaded: string[] = []
    ctx.player.$onAction(({ name, args }) => {
      if (name === 'setTrack') loaded.push((args[0] as { title: string }).title)
    })
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    for (let end = 0; end < ends; end++) {
      FakeAudio.last.emit('ended')
      await vi.advanceTimersByTimeAsync(0)
    }
    expect(console.warn).toHaveBeenCalledWith('Audio load warning:', expect.stringContaining('missing'), '- Skipping to next track')
    expect(loaded).toEqual(['exit', ...loads])
    expect(playing(ctx)).toBe(loads.at(-1))
    expect(mutes()).toBe(0)
  })

  it.each([
    ['the first track of the break', ['slow', 'b'], 0, 'b'],
    ['a later track', ['a', 'slow', 'c'], 1, 'c'],
  ])('moves on from %s when its load never finishes', async (_case, tracks, ends, next) => {
    const ctx = await setUp({ tracks })
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    for (let end = 0; end < ends; end++) {
      FakeAudio.last.emit('ended')
      await vi.advanceTimersByTimeAsync(0)
    }
    expect(ctx.player.currentTrack?.title).toBe('slow')
    await vi.advanceTimersByTimeAsync(MUSIC_LOAD_LIMIT_MS)
    expect(console.warn).toHaveBeenCalledWith(
      `[AudioPlayer] media did not load within ${MUSIC_LOAD_LIMIT_MS} ms, giving it up:`,
      expect.stringContaining('slow'),
    )
    expect(playing(ctx)).toBe(next)
    expect(mutes()).toBe(0)
  })

  it('stops and mutes once every track of the break has failed to load', async () => {
    const ctx = await setUp({ tracks: ['missing1', 'missing2', 'missing3'], savedIndex: '1' })
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    expect(FakeAudio.instances).toHaveLength(4)
    expect(mutes()).toBe(1)
    expect(ctx.player.currentTrack).toBeNull()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(FakeAudio.instances).toHaveLength(4)

    // The next break tries them again.
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    expect(FakeAudio.instances).toHaveLength(8)
    expect(mutes()).toBe(2)
  })

  it('fades the music out from where its fade-in had got to when an entry bell comes, never louder', async () => {
    const ctx = await setUp()
    await ringOut(ctx)
    // The bell comes between two steps of the fade-in, as it would on a real
    // clock, and the level is read between the steps of both fades.
    await vi.advanceTimersByTimeAsync(2000 + 3025)
    const music = FakeAudio.last
    expect(music.volume).toBeCloseTo(0.35)

    const entry = ctx.onTriggerBell(bell({ bell_type: 'entry', music_broadcast: false, duration: 5 }))
    // The player's volume in whole percent: the level heard moves in those steps.
    const levels = [ctx.player.volume]
    for (let step = 0; step < 240; step++) {
      await vi.advanceTimersByTimeAsync(25)
      levels.push(ctx.player.volume)
    }
    const louder = levels.slice(1).filter((level, index) => level > levels[index]!)
    expect(louder, `levels ${levels.join(' ')}`).toEqual([])
    expect(music.volume).toBe(0)
    await vi.advanceTimersByTimeAsync(750)
    await entry
    expect(ctx.player.currentTrack?.title).toBe('entry')
  })

  it('resumes the next break with the track an entry bell interrupted, from its beginning', async () => {
    const ctx = await setUp()
    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(8000)
    FakeAudio.last.emit('ended')
    await vi.advanceTimersByTimeAsync(0)
    expect(playing(ctx)).toBe('b')
    const music = FakeAudio.last

    const entry = ctx.onTriggerBell(bell({ bell_type: 'entry', music_broadcast: false, duration: 5 }))
    await vi.advanceTimersByTimeAsync(6000)
    expect(music.volume).toBe(0)
    expect(ctx.player.currentTrack?.title).toBe('b')
    await vi.advanceTimersByTimeAsync(750)
    await entry
    expect(ctx.player.currentTrack?.title).toBe('entry')
    await vi.advanceTimersByTimeAsync(5000)
    expect(mutes()).toBe(1)

    await ringOut(ctx)
    await vi.advanceTimersByTimeAsync(2000)
    expect(playing(ctx)).toBe('b')
    expect(FakeAudio.last).not.toBe(music)
  })
})
