import { beforeAll, describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import { turns, until } from '@/test-utils/settle'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the stores' module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./settings')
}, 60_000)

/** A fresh run of the page: the database module opens its connection anew. */
async function load() {
  const db = await startRun(() => import('@/db'))
  const { useSettingsStore } = await import('./settings')
  const { useThemeStore } = await import('./clockPreference')
  return { db, useSettingsStore, useThemeStore }
}

const institution = institutionSettings({ musicBroadcastEnabled: true, musicBroadcastVolume: 55 })

describe('settings store', () => {
  it('loads null without a settings row and the record once one exists', async () => {
    const { db, useSettingsStore } = await load()
    const store = useSettingsStore()
    await store.loadSettings()
    expect(store.settings).toBeNull()
    await db.saveAppSettings(institution)
    await store.loadSettings()
    expect(store.settings).toMatchObject({ institutionName: 'Atatürk İlkokulu', musicBroadcastVolume: 55 })
    expect(store.loading).toBe(false)
  })

  it('is loading while a read runs and not after a failed one, which keeps the old record', async () => {
    const { useSettingsStore } = await load()
    const store = useSettingsStore()
    await store.save(institution)
    const pending = store.loadSettings()
    expect(store.loading).toBe(true)
    await pending

    nativeFakes().failStatement('FROM app_settings', 'disk I/O error')
    await expect(store.loadSettings()).rejects.toBe('disk I/O error')
    expect(store.loading).toBe(false)
    expect(store.settings?.institutionName).toBe('Atatürk İlkokulu')
  })

  it('writes, reloads, and after a failed write keeps the old record', async () => {
    const { useSettingsStore } = await load()
    const store = useSettingsStore()
    await store.save(institution)
    expect(store.settings?.email).toBe('okul@example.com')

    nativeFakes().failStatement(/^UPDATE app_settings/, 'database is locked')
    await expect(store.save({ ...institution, email: 'yeni@example.com' })).rejects.toBe('database is locked')
    expect(store.loading).toBe(false)
    expect(store.settings?.email).toBe('okul@example.com')
  })
})

describe('clock preference store', () => {
  it('reads the stored preferences and writes both fields when the clock changes', async () => {
    const { db, useThemeStore } = await load()
    const store = useThemeStore()
    await store.loadPreferences()
    expect(store.selectedClock).toBe('Clock01')
    expect(store.theme).toBe('dark')
    store.setSelectedClock('Clock03')
    expect(store.selectedClock).toBe('Clock03')
    await until(async () => expect(await db.getPreferences()).toEqual({ theme: 'dark', selectedClock: 'Clock03' }))
  })

  it('keeps the defaults and never writes when the preferences cannot be read', async () => {
    const { useThemeStore } = await load()
    nativeFakes().failStatement('FROM user_preferences', 'no such table')
    const store = useThemeStore()
    await store.loadPreferences()
    expect(console.error).toHaveBeenCalledWith('[ThemeStore] Tercihler yüklenirken hata:', 'no such table')
    expect(store.selectedClock).toBe('Clock01')

    store.setSelectedClock('Clock02')
    expect(store.selectedClock).toBe('Clock02')
    await turns(20)
    const writes = nativeFakes().statements.filter((s) => /^(INSERT|UPDATE) .*user_preferences/is.test(s.sql.trim()))
    expect(writes).toEqual([])
  })

  it('logs a failed write and keeps the chosen clock in memory', async () => {
    const { useThemeStore } = await load()
    const store = useThemeStore()
    await store.loadPreferences()
    nativeFakes().failStatement(/INSERT INTO user_preferences/, 'disk full')
    store.setSelectedClock('Clock02')
    await until(() => expect(console.error).toHaveBeenCalledWith('[ThemeStore] Tercihler kaydedilirken hata:', 'disk full'))
    expect(store.selectedClock).toBe('Clock02')
  })
})
