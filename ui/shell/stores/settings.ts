import { defineStore } from 'pinia'
import { ref } from 'vue'
import {
  getAppSettings,
  saveAppSettings,
  type AppSettings,
  type AppSettingsInput,
  type SaveAppSettingsOptions,
} from '@/db'

/** The institution's settings as the pages see them; null until set up. */
export const useSettingsStore = defineStore('settings', () => {
  const settings = ref<AppSettings | null>(null)
  const loading = ref(false)

  async function loadSettings(): Promise<void> {
    loading.value = true
    try {
      settings.value = await getAppSettings()
    } finally {
      loading.value = false
    }
  }

  async function save(record: AppSettingsInput, options?: SaveAppSettingsOptions): Promise<void> {
    loading.value = true
    try {
      await saveAppSettings(record, options)
      await loadSettings()
    } finally {
      loading.value = false
    }
  }

  return { settings, loading, loadSettings, save }
})
