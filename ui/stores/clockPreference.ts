import { defineStore } from 'pinia'
import { ref } from 'vue'
import { getPreferences, savePreferences } from '@/db'

/**
 * The clock-face preference of the home page. The visible light or dark
 * theme is not kept here but in local storage (useTheme); `theme` only
 * mirrors the preferences row so that it is written back unchanged.
 */
export const useThemeStore = defineStore('theme', () => {
  const theme = ref('dark')
  const selectedClock = ref('Clock01')
  // Until the stored preferences have been read, a write would replace them
  // with the defaults, so nothing is written before that.
  let loaded = false

  async function loadPreferences(): Promise<void> {
    try {
      const preferences = await getPreferences()
      theme.value = preferences.theme
      selectedClock.value = preferences.selectedClock
      loaded = true
    } catch (error) {
      console.error('[ThemeStore] Tercihler yüklenirken hata:', error)
    }
  }

  async function storePreferences(): Promise<void> {
    if (!loaded) return
    try {
      await savePreferences({ theme: theme.value, selectedClock: selectedClock.value })
    } catch (error) {
      console.error('[ThemeStore] Tercihler kaydedilirken hata:', error)
    }
  }

  function setSelectedClock(name: string): void {
    selectedClock.value = name
    void storePreferences()
  }

  return { theme, selectedClock, loadPreferences, setSelectedClock }
})
