import { reactive } from 'vue'
import type { RouteLocationNormalizedLoaded } from 'vue-router'
import type { NativeEvent } from '@/native/event'
import { DEFAULT_BELLS, getBellFilePath } from '@/db'
import { builtInSoundPath } from '@/db/catalogue'
import { useSettingsStore } from '@/stores/settings'
import { BELL_LOAD_LIMIT_MS, type useAudioPlayerStore } from './audioPlayer'
import { useRingingBellStore } from './ringingBell'
import { muteSystemSound, unmuteAtBellVolume } from './systemSound'

/** What the native scheduler announces for one bell. */
export interface BellPayload {
  bell_type: string
  sound_file: string
  volume: number
  duration: number
  music_broadcast: boolean
}

/** The countdown overlay's state. */
export interface BellOverlayState {
  visible: boolean
  bellType: string
  duration: number
  remainingTime: number
}

/** Whether break music is to start when the current bell ends by its countdown. */
export interface BroadcastState {
  active: boolean
}

const COUNTDOWN_TICK_MS = 1000
const MUSIC_START_DELAY_MS = 2000
const MUSIC_FADE_IN_MS = 6000
const ENTRY_FADE_OUT_MS = 6000

export interface BellRingingOptions {
  route: RouteLocationNormalizedLoaded
  player: ReturnType<typeof useAudioPlayerStore>
  /**
   * Starts the active playlist with the given fade-in, or mutes when there is
   * nothing to play. The break music belongs to the playlists, which play
   * through this player, so the frame composes it and hands it over here.
   */
  playActivePlaylist: (fadeInMs: number) => Promise<void> | void
  /** Shared with the break music, which reads and clears it too. */
  broadcastState?: BroadcastState
}

/**
 * The page side of a bell, from the scheduler's announcement until the PC is
 * muted again or the break music takes over. The frame owns one instance.
 */
export function useBellRinging(options: BellRingingOptions) {
  const { route, player } = options
  const settingsStore = useSettingsStore()
  const ringingBell = useRingingBellStore()

  const bellOverlay = reactive<BellOverlayState>({ visible: false, bellType: '', duration: 0, remainingTime: 0 })
  const broadcastState = options.broadcastState ?? reactive<BroadcastState>({ active: false })
  let countdownTimer: ReturnType<typeof setInterval> | null = null
  // The wait between a bell's end and its break music.
  let musicTimer: ReturnType<typeof setTimeout> | null = null
  // Bells are numbered as they are announced. The handler waits (a fade, the
  // volume commands, the loading of the sound) while other bells and timers
  // run, so each step that follows a wait checks that its bell is still the
  // latest one and has not ended: a late step of an older bell must never
  // undo a newer one.
  let bellSequence = 0
  let shownBell = 0
  let endedBell = 0
  // The bell whose end started the break music now loading.
  let musicBell = 0

  function stopCountdown(): void {
    if (countdownTimer !== null) clearInterval(countdownTimer)
    countdownTimer = null
  }

  async function muteSystem(): Promise<void> {
    try {
      await muteSystemSound()
      console.log('[AudioControl] Sistem mute edildi.')
    } catch (error) {
      console.error('[AudioControl] Sistem mute hatası:', error)
    }
  }

  /**
   * Whether a bell has been announced since the end of the bell that asked
   * for the break music now starting: that bell owns the PC's sound.
   */
  function musicSuperseded(): boolean {
    return bellSequence !== musicBell
  }

  function startCountdown(seconds: number): void {
    bellOverlay.remainingTime = seconds
    stopCountdown()
    countdownTimer = setInterval(() => {
      bellOverlay.remainingTime -= 1
      if (bellOverlay.remainingTime <= 0) void handleBellStop(true)
    }, COUNTDOWN_TICK_MS)
  }

  /**
   * Loads the bell's sound and plays it. A sound that cannot be loaded (an
   * imported file gone from the disk) gives way to its kind's built-in
   * sound, so the bell is heard rather than counting down in silence. The
   * sound starts only once `ready` has settled (the PC at the bell's
   * volume); it loads meanwhile.
   */
  async function playBellSound(
    soundFile: string,
    volume: number,
    duration: number,
    bell = shownBell,
    kind = bellOverlay.bellType,
    ready: Promise<unknown> = Promise.resolve(),
  ): Promise<void> {
    const stillRinging = () => bell === bellSequence && bell !== endedBell
    try {
      const load = async (storedPath: string): Promise<boolean> => {
        const url = await getBellFilePath(storedPath)
        if (!stillRinging()) return false
        player.onTrackEnded(null)
        // A sound that does not load in time gives way like one that failed.
        const loaded = await player.setTrack({ id: 0, filePath: url, title: kind, volume, duration }, { loadLimitMs: BELL_LOAD_LIMIT_MS })
        // Not loaded because something else took the player meanwhile: that stays.
        return loaded || player.currentTrack?.filePath !== url
      }
      if (!(await load(soundFile))) {
        const builtIn = DEFAULT_BELLS.find((entry) => entry.type === kind)
        const fallback = builtIn ? builtInSoundPath(builtIn.file) : null
        if (!stillRinging() || fallback === null || fallback === soundFile) return
        console.warn(`[Bell] ${soundFile} yüklenemedi, ${kind} zilinin yerleşik sesi çalınıyor: ${fallback}`)
        await load(fallback)
      }
      await ready
      if (!stillRinging()) return
      await player.play()
    } catch (error) {
      console.error('[Bell] Ses çalma hatası:', error)
    }
  }

  async function handleBellStop(autoFinished = false): Promise<void> {
    const shouldStartMusic = autoFinished === true && broadcastState.active
    console.log('[Bell] handleBellStop çağrıldı:', {
      autoFinished,
      musicBroadcastActive: broadcastState.active,
      shouldStartMusic,
    })
    const endingBell = shownBell
    endedBell = endingBell
    bellOverlay.visible = false
    bellOverlay.remainingTime = 0
    stopCountdown()

    try {
      player.stop()
    } catch (error) {
      console.error('[Bell] Audio stop hatası:', error)
    }

    if (shouldStartMusic) {
      console.log('[Bell] Müzik yayını başlatılacak, mute yapılmıyor...')
      if (musicTimer !== null) clearTimeout(musicTimer)
      musicTimer = setTimeout(() => {
        musicTimer = null
        // A bell announced during the delay keeps the floor: the music of
        // the bell before it would otherwise cut it off. So does a sound
        // started by hand since the bell's end (the ceremony's anthem).
        if (bellSequence !== endingBell || player.currentTrack !== null) return
        musicBell = endingBell
        void options.playActivePlaylist(MUSIC_FADE_IN_MS)
      }, MUSIC_START_DELAY_MS)
    } else {
      console.log('[Bell] Müzik yayını yok, sistem mute ediliyor...')
      await muteSystem()
    }

    if (autoFinished !== true) broadcastState.active = false
    // A bell announced while this one was ending rings on.
    if (bellSequence === endingBell) ringingBell.ringing = false
  }

  async function onTriggerBell(event: NativeEvent<BellPayload>): Promise<void> {
    if (route.name === 'error') {
      console.log('[Bell] Error sayfasında, zil tetiklenmedi')
      return
    }

    const { bell_type, sound_file, volume, duration, music_broadcast } = event.payload
    console.log('[Bell] Zil tetiklendi:', bell_type, sound_file, volume, duration, music_broadcast)
    const bell = ++bellSequence
    ringingBell.ringing = true

    if (bell_type === 'entry' && player.isPlaying) await player.fadeOut(ENTRY_FADE_OUT_MS)
    // A later bell arrived during the fade and has taken over.
    if (bell !== bellSequence) return

    player.stop()

    if (bellOverlay.visible) {
      bellOverlay.visible = false
      bellOverlay.remainingTime = 0
      stopCountdown()
    }

    const volumeSet = (async () => {
      try {
        await unmuteAtBellVolume()
        console.log('[Bell] Sistem unmute edildi, volume :%.', volume)
      } catch (error) {
        console.error('[Bell] Sistem ses kontrolü hatası:', error)
      }
    })()
    // The sound loads while the PC is set to the bell's volume; it is heard
    // only after that.
    const sound = playBellSound(sound_file, volume, duration, bell, bell_type, volumeSet)
    await volumeSet
    if (bell !== bellSequence) return

    // The row's flag asks for music only while music during breaks is on:
    // switching it off hides the hours page's column, so the flags stored
    // before cannot be cleared there.
    const musicSwitchedOff = settingsStore.settings?.musicBroadcastEnabled === false
    broadcastState.active = bell_type === 'exit' && music_broadcast === true && !musicSwitchedOff
    if (broadcastState.active) {
      console.log('[Bell] Müzik yayını aktif edildi (çıkış zili + music_broadcast)')
    } else {
      console.log('[Bell] Müzik yayını deaktif:', { bell_type, music_broadcast })
    }

    shownBell = bell
    bellOverlay.visible = true
    bellOverlay.bellType = bell_type
    bellOverlay.duration = duration
    startCountdown(duration)

    await sound
  }

  /** Ends what the frame's removal must not leave running. */
  function dispose(): void {
    stopCountdown()
    // The music of a frame that is gone must not start in a page that may
    // already have a frame of its own.
    if (musicTimer !== null) clearTimeout(musicTimer)
    musicTimer = null
  }

  return {
    bellOverlay,
    broadcastState,
    onTriggerBell,
    startCountdown,
    playBellSound,
    handleBellStop,
    muteSystem,
    stopCountdown,
    musicSuperseded,
    dispose,
  }
}
