import { defineStore } from 'pinia'
import { ref, shallowRef, watch } from 'vue'
import { convertFileSrc } from '@/native/core'
import { toPlayableUrl } from '@/native/media'
import type { BellTypeName } from '@/db'

/** What pages hand to the audio player. */
export interface PlayerTrack {
  /** 0 for bells, previews and break music; the track's id on the playlist page. */
  id: number
  /** A playable URL, a web asset path beginning with "/", or a local file path. */
  filePath: string
  title: string
  /** Playback volume in percent, 0–100. */
  volume: number
  /** Seconds; informative only, the player never stops on it. */
  duration?: number
  /** Set only by a bell card's preview. */
  owner?: BellTypeName
}

export type TrackEndedCallback = () => void

const INDEX_KEY = 'currentPlaylistTrackIndex'
const FADE_STEP_MS = 50
const FADE_OUT_SETTLE_MS = 750
/**
 * How many times a sound is handed to the media backend before it counts as
 * unplayable. A valid sound that failed to load once (as those streamed from
 * a blob: address did now and then) plays when it is loaded again; a file
 * that cannot be played fails every time and is skipped as before.
 */
export const MEDIA_LOAD_ATTEMPTS = 3

/**
 * How long a load may take before the sound is given up as if it had failed.
 * A media backend that answers neither with the sound's length nor with an
 * error would otherwise leave the player waiting for good: a bell would
 * count down in silence and the break music would never reach its next
 * track. A bell is given little, as its kind's built-in sound still has to
 * load and play after it; music has the time a slow disk may need.
 */
export const BELL_LOAD_LIMIT_MS = 3000
export const MUSIC_LOAD_LIMIT_MS = 10_000

export interface SetTrackOptions {
  /** Milliseconds until the load is given up; `MUSIC_LOAD_LIMIT_MS` unless given. */
  loadLimitMs?: number
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value))
}

function readSavedIndex(): number {
  const saved = localStorage.getItem(INDEX_KEY)
  if (saved === null) return 0
  const parsed = Number.parseInt(saved, 10)
  const index = Number.isNaN(parsed) ? 0 : parsed
  console.log('[AudioPlayer] Loaded saved index:', index)
  return index
}

/**
 * Turns a track's path into the address the audio element is given.
 *
 * The web view's media backend cannot load from the shell's own URL schemes:
 * local files are handed over as file: addresses and embedded sounds as
 * data: URLs (`toPlayableUrl`).
 */
async function resolveSource(filePath: string): Promise<string> {
  const path = filePath.replaceAll('\\', '/')
  const address = path.startsWith('/') || path.includes('://') ? path : convertFileSrc(path)
  return toPlayableUrl(address)
}

/**
 * The one audio player of the web application. Everything that sounds goes
 * through it, so it holds at most one audio element at a time.
 */
export const useAudioPlayerStore = defineStore('audioPlayer', () => {
  const currentTrack = ref<PlayerTrack | null>(null)
  const isPlaying = ref(false)
  const currentTime = ref(0)
  const duration = ref(0)
  const volume = ref(80)
  const loop = ref(false)
  const currentPlaylistTrackIndex = ref(readSavedIndex())
  const isDisablePlayer = ref(false)

  const element = shallowRef<HTMLAudioElement | null>(null)
  let endedCallback: TrackEndedCallback | null = null
  // Aborting it removes every listener of the current element and ends the
  // wait of its setTrack, so a replaced element can no longer touch the state.
  let listeners: AbortController | null = null
  // The one fade that runs. Two fades of one element would take turns setting
  // its volume, so a fade that begins ends the one before it: a fade-out over
  // the break music's fade-in must not be undone by the fade-in's last step.
  let runningFade: { timer: ReturnType<typeof setInterval>; end: () => void } | null = null

  // Synchronous watchers: the element must follow each assignment at once,
  // including every step of a fade.
  watch(
    volume,
    (value) => {
      if (element.value) element.value.volume = clamp(value / 100, 0, 1)
    },
    { flush: 'sync' },
  )
  watch(
    loop,
    (value) => {
      if (element.value) element.value.loop = value
    },
    { flush: 'sync' },
  )
  watch(
    currentPlaylistTrackIndex,
    (value) => {
      console.log('[AudioPlayer] currentPlaylistTrackIndex changed:', value)
      localStorage.setItem(INDEX_KEY, String(value))
    },
    { flush: 'sync' },
  )

  function dropElement(): void {
    listeners?.abort()
    listeners = null
    const old = element.value
    if (!old) return
    old.pause()
    old.removeAttribute('src')
    old.load()
    element.value = null
  }

  function warnLoadFailure(track: PlayerTrack): void {
    console.warn('Audio load warning:', track.filePath, '- Skipping to next track')
    endedCallback?.()
  }

  /**
   * Loads a track in a new element. Answers true once it is ready to play,
   * false when it failed to load, did not load within the limit, or a later
   * track replaced it first.
   */
  async function setTrack(track: PlayerTrack, { loadLimitMs = MUSIC_LOAD_LIMIT_MS }: SetTrackOptions = {}): Promise<boolean> {
    console.log('[AudioPlayer] setTrack called:', track.title)
    dropElement()

    currentTrack.value = track
    currentTime.value = 0
    duration.value = 0
    isPlaying.value = false

    const audio = new Audio()
    const controller = new AbortController()
    const { signal } = controller
    listeners = controller
    element.value = audio

    audio.addEventListener(
      'timeupdate',
      () => {
        currentTime.value = audio.currentTime
      },
      { signal },
    )
    audio.addEventListener(
      'ended',
      () => {
        if (loop.value) {
          audio.currentTime = 0
          void play()
        } else if (endedCallback) {
          endedCallback()
        } else {
          stop()
        }
      },
      { signal },
    )

    audio.volume = clamp(track.volume / 100, 0, 1)
    volume.value = track.volume
    audio.loop = loop.value

    // Ends the wait below whether or not the element or the address ever answers.
    const released = new Promise<boolean>((resolve) => signal.addEventListener('abort', () => resolve(false), { once: true }))
    const limit = setTimeout(() => {
      console.warn(`[AudioPlayer] media did not load within ${loadLimitMs} ms, giving it up:`, track.filePath)
      // Released first: a callback that loads the next track finds this one done.
      controller.abort()
      warnLoadFailure(track)
    }, loadLimitMs)
    try {
      return await Promise.race([loadInto(audio, track, signal), released])
    } finally {
      clearTimeout(limit)
    }
  }

  async function loadInto(audio: HTMLAudioElement, track: PlayerTrack, signal: AbortSignal): Promise<boolean> {
    let source: string
    try {
      source = await resolveSource(track.filePath)
    } catch {
      if (!signal.aborted) warnLoadFailure(track)
      return false
    }
    if (signal.aborted) return false

    return new Promise<boolean>((resolve) => {
      let attempts = 1
      // Only a load is tried again: a sound that fails once it plays is
      // skipped at once, as loading it again would restart it silently.
      let loaded = false
      signal.addEventListener('abort', () => resolve(false), { once: true })
      audio.addEventListener(
        'loadedmetadata',
        () => {
          duration.value = Number.isFinite(audio.duration) ? audio.duration : 0
          loaded = true
          resolve(true)
        },
        { signal, once: true },
      )
      audio.addEventListener(
        'error',
        () => {
          if (loaded || attempts >= MEDIA_LOAD_ATTEMPTS) {
            warnLoadFailure(track)
            resolve(false)
            return
          }
          attempts += 1
          console.warn('[AudioPlayer] media failed to load, loading it again:', track.filePath)
          resolveSource(track.filePath).then(
            (again) => {
              if (signal.aborted) return
              audio.src = again
              audio.load()
            },
            () => {
              if (signal.aborted) return
              warnLoadFailure(track)
              resolve(false)
            },
          )
        },
        { signal },
      )
      audio.src = source
      audio.load()
    })
  }

  async function play(): Promise<void> {
    console.log('[AudioPlayer] play called')
    if (isDisablePlayer.value) {
      console.warn('[AudioPlayer] Player devre dışı, çalma engellendi.')
      return
    }
    const audio = element.value
    if (!audio || !currentTrack.value) return
    try {
      await audio.play()
      isPlaying.value = true
    } catch (error) {
      console.error('Error playing audio:', error)
      isPlaying.value = false
    }
  }

  function pause(): void {
    console.log('[AudioPlayer] pause called')
    if (!element.value) return
    element.value.pause()
    isPlaying.value = false
  }

  function stop(): void {
    console.log('[AudioPlayer] stop called')
    const audio = element.value
    if (audio) {
      audio.pause()
      audio.currentTime = 0
      audio.loop = false
      isPlaying.value = false
      currentTime.value = 0
    }
    currentTrack.value = null
    loop.value = false
  }

  /**
   * Lets the current element go with its source, so that the media backend
   * ends its pipeline and closes the file; for a Stop that is not followed
   * by another track (the header player's), where a paused long track would
   * otherwise hold its buffers until the next bell.
   */
  function release(): void {
    dropElement()
  }

  function setVolume(percent: number): void {
    volume.value = clamp(percent, 0, 100)
  }

  function setLoop(value: boolean): void {
    loop.value = value
  }

  function seek(seconds: number): void {
    const audio = element.value
    if (!audio) return
    audio.currentTime = clamp(seconds, 0, duration.value)
    currentTime.value = audio.currentTime
  }

  function onTrackEnded(callback: TrackEndedCallback | null | undefined): void {
    endedCallback = callback ?? null
  }

  /** Empties the ended-callback slot only while it still holds `callback`: a later owner keeps it. */
  function releaseTrackEnded(callback: TrackEndedCallback): void {
    if (endedCallback === callback) endedCallback = null
  }

  /**
   * Moves the volume of `started` from `from` to `to` (0–1) over `ms` in
   * 50 ms steps and answers whether the fade ran to its end. Each step sets
   * the level the time passed since the start calls for, so a busy page whose
   * timers fire late still ends the fade on time: a late fade-out would hold
   * back the bell that waits for it.
   *
   * A fade belongs to the track it began on: once another track has replaced
   * it (a bell over the break music), the fade ends early so that the new
   * sound keeps its own volume. A later fade ends it early too.
   */
  function fade(started: HTMLAudioElement, from: number, to: number, ms: number): Promise<boolean> {
    runningFade?.end()
    const began = Date.now()
    return new Promise((resolve) => {
      const finish = (ranToEnd: boolean): void => {
        clearInterval(timer)
        if (runningFade?.timer === timer) runningFade = null
        resolve(ranToEnd)
      }
      const timer = setInterval(() => {
        if (element.value !== started) {
          finish(false)
          return
        }
        const progress = ms > 0 ? Math.min(1, (Date.now() - began) / ms) : 1
        const level = progress >= 1 ? to : clamp(from + (to - from) * progress, 0, 1)
        started.volume = level
        volume.value = Math.round(level * 100)
        if (progress >= 1) finish(true)
      }, FADE_STEP_MS)
      runningFade = { timer, end: () => finish(false) }
    })
  }

  async function fadeIn(end: number, ms = 5000): Promise<void> {
    if (!element.value) return
    const started = element.value
    started.volume = 0
    volume.value = 0
    if (await fade(started, 0, end / 100, ms)) volume.value = end
  }

  async function fadeOut(ms = 5000): Promise<void> {
    if (!element.value || !isPlaying.value) return
    if (await fade(element.value, element.value.volume, 0, ms)) {
      await new Promise((resolve) => setTimeout(resolve, FADE_OUT_SETTLE_MS))
    }
  }

  return {
    currentTrack,
    isPlaying,
    currentTime,
    duration,
    volume,
    loop,
    currentPlaylistTrackIndex,
    isDisablePlayer,
    setTrack,
    play,
    pause,
    stop,
    release,
    setVolume,
    setLoop,
    seek,
    onTrackEnded,
    releaseTrackEnded,
    fadeIn,
    fadeOut,
  }
})
