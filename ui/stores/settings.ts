import { defineStore } from 'pinia'
import { ref } from 'vue'
import { useLoading } from '@/kit/useLoading'
import { getAppSettings, saveAppSettings, type AppSettings, type AppSettingsInput, type SaveAppSettingsOptions } from '@/db'

/** The institution's settings as the pages see them; null until set up. */
export const useSettingsStore = defineStore('settings', () => {
  const settings = ref<AppSettings | null>(null)
  const { loading, track } = useLoading()

  function loadSettings(): Promise<void> {
    return track(async () => {
      settings.value = await getAppSettings()
    })
  }

  function save(record: AppSettingsInput, options?: SaveAppSettingsOptions): Promise<void> {
    return track(async () => {
      await saveAppSettings(record, options)
      await loadSettings()
    })
  }

  return { settings, loading, loadSettings, save }
})
