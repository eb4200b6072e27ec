import { ref } from 'vue'
import { useLoading } from '@/kit/useLoading'
import {
  addPlaylistTrack,
  getPlaylistTracks,
  getTrackFileAddress,
  removePlaylistTrack,
  reorderPlaylistTracks,
  type PlaylistTrack,
} from '@/db'

const AUDIO_EXTENSION = /\.(mp3|wav|ogg)$/i

/**
 * The name a chosen file is listed under: its file name without the folder
 * and without a final ".mp3", ".wav" or ".ogg" in any letter case. A path
 * that ends in a separator keeps the whole path as its name.
 */
export function trackNameOf(path: string): string {
  const fileName = path.split(/[\\/]/).at(-1) || path
  return fileName.replace(AUDIO_EXTENSION, '')
}

/** The address the audio player loads a track from. */
export function trackFileAddress(track: PlaylistTrack): string {
  return getTrackFileAddress(track.filePath)
}

/**
 * The tracks of one playlist in play order. Each call makes its own list,
 * so the playlist page and the break music never disturb each other's copy.
 * The list holds the playlist last loaded; a change made to another one
 * leaves it alone.
 */
export function usePlaylistTracks() {
  const tracks = ref<PlaylistTrack[]>([])
  // The playlist whose tracks the list is to hold: the one last loaded, or
  // before any load the first one changed. Reads end in any order, and a
  // change to another playlist (files still being added to the one left)
  // must not put its tracks in the list.
  let listedPlaylist: number | null = null
  // Operations may overlap (files still being added while another list loads).
  const { loading, track: busy } = useLoading()

  async function readTracks(playlistId: number): Promise<void> {
    listedPlaylist ??= playlistId
    if (playlistId !== listedPlaylist) return
    const found = await getPlaylistTracks(playlistId)
    if (playlistId === listedPlaylist) tracks.value = found
  }

  function loadTracks(playlistId: number): Promise<void> {
    listedPlaylist = playlistId
    return busy(() => readTracks(playlistId))
  }

  function addTrack(playlistId: number, trackName: string, filePath: string): Promise<PlaylistTrack> {
    return busy(async () => {
      const added = await addPlaylistTrack(playlistId, trackName, filePath)
      await readTracks(playlistId)
      return added
    })
  }

  function removeTrack(trackId: number, playlistId: number): Promise<void> {
    return busy(async () => {
      await removePlaylistTrack(trackId)
      await readTracks(playlistId)
    })
  }

  function reorder(playlistId: number, trackIds: number[]): Promise<void> {
    return busy(async () => {
      await reorderPlaylistTracks(playlistId, trackIds)
      await readTracks(playlistId)
    })
  }

  return { tracks, loading, loadTracks, addTrack, removeTrack, reorder }
}

export type UsePlaylistTracks = ReturnType<typeof usePlaylistTracks>
