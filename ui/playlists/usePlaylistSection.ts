import { computed, ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { MessageKeys } from '@/i18n'
import { useAlert } from '@/kit'
import { useSettingsStore } from '@/stores/settings'
import { PLAYLIST_NAME_MAX_LENGTH, usePlaylists } from './usePlaylists'

/**
 * The sidebar's playlist section: the list of playlists, shown while break
 * music is switched on in the institution settings, and its add-playlist
 * modal. Renaming, deleting and activating happen on the playlist's page.
 */
export function usePlaylistSection() {
  const { t } = useI18n()
  const alert = useAlert()
  const settingsStore = useSettingsStore()
  const { playlists, loadPlaylists, add, setActive } = usePlaylists()

  const musicEnabled = computed(() => settingsStore.settings?.musicBroadcastEnabled === true)
  const isAddOpen = ref(false)
  const typedName = ref('')

  /** The typed name, never longer than the field allows, even when pasted in. */
  const newName = computed({
    get: () => typedName.value,
    set: (value: string | number) => {
      typedName.value = String(value).slice(0, PLAYLIST_NAME_MAX_LENGTH)
    },
  })

  // A failed read is not shown: the list keeps what it held.
  async function refresh(): Promise<void> {
    try {
      await loadPlaylists()
    } catch (error) {
      console.error('[Sidebar] Çalma listeleri yüklenemedi:', error)
    }
  }

  // Switching break music on in the institution form fills the section at once.
  watch(
    musicEnabled,
    (enabled) => {
      if (enabled) void refresh()
    },
    { immediate: true },
  )

  // The modal always opens, and is left, with an empty name.
  watch(isAddOpen, () => {
    typedName.value = ''
  })

  /** The section's start, run once the sidebar has reloaded the settings. */
  async function start(): Promise<void> {
    if (musicEnabled.value) await refresh()
  }

  function openAdd(): void {
    isAddOpen.value = true
  }

  function closeAdd(): void {
    isAddOpen.value = false
  }

  async function saveNew(): Promise<void> {
    try {
      const created = await add(typedName.value)
      alert.success(t(MessageKeys.playlist_added))
      // The first playlist made while none is active becomes the break music's.
      if (!playlists.value.some((playlist) => playlist.isActive)) await setActive(created.id)
      isAddOpen.value = false
    } catch (error) {
      console.error('[Sidebar] Çalma listesi kaydedilemedi:', error)
      alert.error(t(MessageKeys.error_saving_playlist))
    }
  }

  return { playlists, musicEnabled, isAddOpen, newName, start, openAdd, closeAdd, saveNew }
}
