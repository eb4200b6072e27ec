import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { AppSettingsInput } from './types'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

const SETTINGS = institutionSettings({
  logo: 'data:image/png;base64,iVBORw0KGgo=',
  teacherBellEnabled: true,
  musicBroadcastVolume: 55,
})

function storedSettings(): Record<string, unknown>[] {
  return nativeFakes().openDirect().prepare('SELECT * FROM app_settings').all() as Record<string, unknown>[]
}

describe('settings repository', () => {
  it('answers null on a new file and creates the table', async () => {
    const db = await loadDb()
    await expect(db.getAppSettings()).resolves.toBeNull()
    expect(storedSettings()).toEqual([])
  })

  it('inserts row 1 on the first save and updates it on the second, never a second row', async () => {
    const db = await loadDb()
    await db.saveAppSettings({ ...SETTINGS, id: 7 })
    await expect(db.getAppSettings()).resolves.toEqual({ ...SETTINGS, id: 1 })
    await db.saveAppSettings({ ...SETTINGS, institutionName: 'Cumhuriyet Ortaokulu', teacherBellEnabled: false })
    expect(storedSettings()).toEqual([
      expect.objectContaining({ id: 1, institution_name: 'Cumhuriyet Ortaokulu', teacher_bell_enabled: 0 }),
    ])
    const writes = nativeFakes().statements.filter((s) => /^\s*(INSERT|UPDATE)/.test(s.sql))
    expect(writes.map((s) => s.sql.trim().split(' ')[0])).toEqual(['INSERT', 'UPDATE'])
  })

  it.each([
    ['an empty logo', { logo: '' }, { logo: null, music_broadcast_volume: 55 }, { logo: '' }],
    [
      'no logo and no volume',
      { logo: undefined, musicBroadcastVolume: undefined },
      { logo: null, music_broadcast_volume: 70 },
      { logo: '', musicBroadcastVolume: 70 },
    ],
    ['a volume of 0', { musicBroadcastVolume: 0 }, { music_broadcast_volume: 0 }, { musicBroadcastVolume: 0 }],
    ['empty texts', { address: '', email: '' }, { address: '', email: '' }, { address: '', email: '' }],
  ])('stores %s as the columns expect', async (_, change, stored, read) => {
    const db = await loadDb()
    await db.saveAppSettings({ ...SETTINGS, ...change })
    expect(storedSettings()[0]).toMatchObject(stored)
    expect(await db.getAppSettings()).toMatchObject(read)
  })

  it('refuses a missing text through the NOT NULL constraint and stores nothing', async () => {
    const db = await loadDb()
    const incomplete = { ...SETTINGS, email: undefined } as unknown as AppSettingsInput
    await expect(db.saveAppSettings(incomplete)).rejects.toMatch(/NOT NULL constraint failed: app_settings.email/)
    expect(storedSettings()).toEqual([])
  })

  it('reads a NULL volume as 70 and only 1 as true in the flag columns', async () => {
    const db = await loadDb()
    await db.saveAppSettings(SETTINGS)
    nativeFakes()
      .openDirect()
      .exec('UPDATE app_settings SET music_broadcast_volume = NULL, teacher_bell_enabled = 2, music_broadcast_enabled = 1, logo = NULL')
    expect(await db.getAppSettings()).toMatchObject({
      musicBroadcastVolume: 70,
      teacherBellEnabled: false,
      musicBroadcastEnabled: true,
      logo: '',
    })
  })

  it('falls back to the same volume that the column gives a row written without one', async () => {
    const db = await loadDb()
    await db.ensureAppSettingsTable()
    const direct = nativeFakes().openDirect()
    direct.exec(`INSERT INTO app_settings (id, institution_name, authorized_person, city, province, district, address, phone, email)
      VALUES (1, 'n', 'p', 'c', 'pr', 'd', 'a', '5551234567', 'e@x')`)
    const columnDefault = direct.prepare('SELECT music_broadcast_volume FROM app_settings').pluck().get()
    expect(columnDefault).toBe(db.DEFAULT_MUSIC_BROADCAST_VOLUME)
  })
})

describe('preferences repository', () => {
  it('answers the defaults until a row exists, a fresh copy each time', async () => {
    const db = await loadDb()
    const first = await db.getPreferences()
    expect(first).toEqual({ theme: 'dark', selectedClock: 'Clock01' })
    first.theme = 'light'
    await expect(db.getPreferences()).resolves.toEqual({ theme: 'dark', selectedClock: 'Clock01' })
  })

  it('merges a partial save into the stored preferences', async () => {
    const db = await loadDb()
    await db.savePreferences({ theme: 'light' })
    await db.savePreferences({ selectedClock: 'Clock03' })
    await expect(db.getPreferences()).resolves.toEqual({ theme: 'light', selectedClock: 'Clock03' })
    const rows = nativeFakes().openDirect().prepare('SELECT * FROM user_preferences').all()
    expect(rows).toEqual([{ id: 1, theme: 'light', selected_clock: 'Clock03' }])
  })

  it('keeps both of two saves started together on a file without the row', async () => {
    const db = await loadDb()
    await Promise.all([db.savePreferences({ theme: 'light' }), db.savePreferences({ selectedClock: 'Clock03' })])
    await expect(db.getPreferences()).resolves.toEqual({ theme: 'light', selectedClock: 'Clock03' })
  })

  it('reads an empty or NULL column as its default', async () => {
    const db = await loadDb()
    await db.savePreferences({ theme: 'light', selectedClock: 'Clock02' })
    nativeFakes().openDirect().exec("UPDATE user_preferences SET selected_clock = '', theme = NULL")
    await expect(db.getPreferences()).resolves.toEqual({ theme: 'dark', selectedClock: 'Clock01' })
  })
})
