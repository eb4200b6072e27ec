import { defineStore, storeToRefs } from 'pinia'
import { ref } from 'vue'
import { createPlaylist, deletePlaylist, getPlaylists, renamePlaylist, setActivePlaylist, setPlaylistShuffle, type Playlist } from '@/db'

/** The longest playlist name the editors accept; it is the field's own limit. */
export const PLAYLIST_NAME_MAX_LENGTH = 30

/**
 * The one playlist list of the web application. The sidebar, the playlist
 * page and the break music all read this list, so a change made on one page
 * shows at once everywhere else.
 */
const usePlaylistsStore = defineStore('playlists', () => {
  /** Newest first, as the repository lists them. */
  const playlists = ref<Playlist[]>([])

  // A failed read throws before the assignment, so the list keeps what it held.
  async function loadPlaylists(): Promise<void> {
    playlists.value = await getPlaylists()
  }

  // Every write reloads the whole list; a failed write skips the reload.
  async function add(name: string): Promise<Playlist> {
    const created = await createPlaylist(name)
    await loadPlaylists()
    return created
  }

  async function remove(id: number): Promise<void> {
    await deletePlaylist(id)
    await loadPlaylists()
  }

  async function update(id: number, name: string): Promise<void> {
    await renamePlaylist(id, name)
    await loadPlaylists()
  }

  async function setActive(id: number): Promise<void> {
    await setActivePlaylist(id)
    await loadPlaylists()
  }

  async function toggleShuffle(id: number, shuffle: boolean): Promise<void> {
    await setPlaylistShuffle(id, shuffle)
    await loadPlaylists()
  }

  return { playlists, loadPlaylists, add, remove, update, setActive, toggleShuffle }
})

/** The shared playlist list and the operations that change it. */
export function usePlaylists() {
  const store = usePlaylistsStore()
  const { playlists } = storeToRefs(store)
  return {
    playlists,
    loadPlaylists: store.loadPlaylists,
    add: store.add,
    remove: store.remove,
    update: store.update,
    setActive: store.setActive,
    toggleShuffle: store.toggleShuffle,
  }
}

export type UsePlaylists = ReturnType<typeof usePlaylists>
