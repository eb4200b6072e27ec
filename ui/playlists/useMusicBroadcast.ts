import { shallowRef, toRaw } from 'vue'
import { DEFAULT_MUSIC_BROADCAST_VOLUME, getBellFilePath, type PlaylistTrack } from '@/db'
import type { PlayerTrack, useAudioPlayerStore } from '@/player/audioPlayer'
import { useSettingsStore } from '@/stores/settings'
import { usePlaylists } from './usePlaylists'
import { usePlaylistTracks } from './usePlaylistTracks'

export interface MusicBroadcastOptions {
  player: ReturnType<typeof useAudioPlayerStore>
  /** Mutes the PC; used when there is nothing to play. */
  muteSystem: () => Promise<void>
  /**
   * Whether a bell has come since the music was asked for. Loading the
   * playlist waits on the database, and a bell that arrives meanwhile owns
   * the PC's sound: the music must then neither mute nor start.
   */
  superseded?: () => boolean
}

/**
 * The break music: after an exit bell the active playlist plays in order,
 * without end, from the track where the previous break was stopped. The
 * position is the player's `currentPlaylistTrackIndex`, which the player
 * keeps across restarts and the playlist page moves too.
 */
export function useMusicBroadcast({ player, muteSystem, superseded = () => false }: MusicBroadcastOptions) {
  const { playlists, loadPlaylists } = usePlaylists()
  const { tracks, loadTracks } = usePlaylistTracks()
  const settingsStore = useSettingsStore()

  /** A copy of the active playlist's tracks, taken at each start of the music. */
  const broadcastQueue = shallowRef<PlaylistTrack[]>([])
  // The queue positions whose track failed in this break. Each track is tried
  // once per break: with every file gone (a removed drive) the music stops
  // instead of passing from one failure to the next until the next bell.
  const failedInBreak = new Set<number>()

  // Read for every track, so a volume changed during a track applies from the next one.
  function musicVolume(): number {
    return settingsStore.settings?.musicBroadcastVolume ?? DEFAULT_MUSIC_BROADCAST_VOLUME
  }

  // The player is shared: whoever loaded a track after this one owns it, and
  // the music must not register its rule or start on top of that track.
  function playerTakenFrom(track: PlayerTrack): boolean {
    return toRaw(player.currentTrack) !== track
  }

  // The tracks the music has handed to the player. Any other track loaded
  // was started after the bell that asked for the music (a preview, the
  // ceremony, the playlist page): the music must neither replace nor mute it.
  const ownTracks = new WeakSet<PlayerTrack>()

  function heldByOtherSound(): boolean {
    const current = toRaw(player.currentTrack)
    return current !== null && !ownTracks.has(current)
  }

  function yields(): boolean {
    return superseded() || heldByOtherSound()
  }

  async function playActivePlaylist(fadeInMs = 0): Promise<void> {
    console.log('[Music Broadcast] playActivePlaylist çağrıldı')
    try {
      await loadPlaylists()
      console.log('[Music Broadcast] Playlistler yüklendi:', playlists.value.length, 'adet')

      if (yields()) return
      const active = playlists.value.find((playlist) => playlist.isActive)
      if (!active) {
        console.log('[Music Broadcast] Aktif playlist bulunamadı. Mute ediliyor...')
        await muteSystem()
        return
      }
      console.log('[Music Broadcast] Aktif playlist bulundu:', active.name, '(id:', active.id, ')')

      await loadTracks(active.id)
      console.log('[Music Broadcast] Parçalar yüklendi:', tracks.value.length, 'adet')
      if (yields()) return
      if (tracks.value.length === 0) {
        console.log('[Music Broadcast] Aktif playlist boş. Mute ediliyor...')
        await muteSystem()
        return
      }

      broadcastQueue.value = [...tracks.value]
      failedInBreak.clear()
      const saved = Number(player.currentPlaylistTrackIndex)
      const start = Number.isInteger(saved) && saved >= 0 && saved < broadcastQueue.value.length ? saved : 0
      player.currentPlaylistTrackIndex = start

      console.log(`[Music Broadcast] Playlist başlatılıyor: ${active.name} (${broadcastQueue.value.length} parça), başlangıç: ${start}`)
      await playTrackAt(start, fadeInMs)
    } catch (error) {
      console.error('[Music Broadcast] Playlist başlatma hatası:', error)
      if (!yields()) await muteSystem()
    }
  }

  async function playTrackAt(position: number, fadeInMs = 0): Promise<void> {
    const queue = broadcastQueue.value
    const index = position < 0 || position >= queue.length ? 0 : position
    player.currentPlaylistTrackIndex = index
    const track = queue[index]
    if (!track) return

    let playerTrack: PlayerTrack | null = null
    try {
      const url = await getBellFilePath(track.filePath)
      const volume = musicVolume()
      // A track that fades in is handed over silent, so nothing is heard at
      // the full music volume while playback is starting, before the fade.
      const startVolume = fadeInMs > 0 ? 0 : volume
      if (heldByOtherSound()) {
        console.log('[Music Broadcast] Başka bir ses çalıyor, müzik başlatılmıyor.')
        return
      }
      playerTrack = { id: 0, filePath: url, title: track.trackName, volume: startVolume, duration: 0 }
      ownTracks.add(playerTrack)
      // The load is judged here, the first track of a break included, so the
      // player's own rule for a failed load must find no callback to call.
      player.onTrackEnded(null)
      const loaded = await player.setTrack(playerTrack)
      if (playerTakenFrom(playerTrack)) return
      if (!loaded) {
        await passOver(index, fadeInMs)
        return
      }
      player.onTrackEnded(playNextTrack)
      await player.play()
      if (fadeInMs > 0) await player.fadeIn(volume, fadeInMs)
    } catch (error) {
      console.error(`[Music Broadcast] Parça çalma hatası (${track.trackName}):`, error)
      if (playerTrack === null || !playerTakenFrom(playerTrack)) await passOver(index, fadeInMs)
    }
  }

  /** Goes on with the next track not yet failed in this break, or stops and mutes when none is left. */
  async function passOver(failed: number, fadeInMs: number): Promise<void> {
    failedInBreak.add(failed)
    const next = nextPosition(failed)
    if (next === null) {
      console.log('[Music Broadcast] Hiçbir parça yüklenemedi. Müzik durduruluyor, mute ediliyor...')
      player.onTrackEnded(null)
      player.stop()
      await muteSystem()
      return
    }
    await playTrackAt(next, fadeInMs)
  }

  /** The first position after `from`, in play order and round, whose track has not failed in this break. */
  function nextPosition(from: number): number | null {
    const count = broadcastQueue.value.length
    for (let step = 1; step <= count; step++) {
      const position = (from + step) % count
      if (!failedInBreak.has(position)) return position
    }
    return null
  }

  function playNextTrack(): void {
    const next = nextPosition(player.currentPlaylistTrackIndex)
    if (next !== null) void playTrackAt(next, 0)
  }

  return { broadcastQueue, playActivePlaylist, playTrackAt, playNextTrack }
}

export type MusicBroadcast = ReturnType<typeof useMusicBroadcast>
