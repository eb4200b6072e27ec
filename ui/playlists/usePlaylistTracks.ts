import { ref } from 'vue'
import {
  addPlaylistTrack,
  getPlaylistTracks,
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

/**
 * The tracks of one playlist in play order. Each call makes its own list,
 * so the playlist page and the break music never disturb each other's copy.
 */
export function usePlaylistTracks() {
  const tracks = ref<PlaylistTrack[]>([])
  const loading = ref(false)

  async function busy<T>(operation: () => Promise<T>): Promise<T> {
    loading.value = true
    try {
      return await operation()
    } finally {
      loading.value = false
    }
  }

  async function readTracks(playlistId: number): Promise<void> {
    tracks.value = await getPlaylistTracks(playlistId)
  }

  function loadTracks(playlistId: number): Promise<void> {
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
