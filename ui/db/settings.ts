/**
 * The institution's settings and the user's display preferences, each one
 * row with id 1. The absence of the settings row is how the program knows
 * that setup has not been done.
 */
import { refreshScheduler } from './refresh'
import { CLEAR_TEACHER_TIMES } from './schedule'
import { DEFAULT_MUSIC_BROADCAST_VOLUME, ensureAppSettingsTable, ensurePreferencesTable, ensureScheduleTable } from './schema'
import {
  readFlag,
  readText,
  writeFlag,
  writeOptionalText,
  type AppSettings,
  type AppSettingsInput,
  type Row,
  type UserPreferences,
} from './types'

/** Used when the row or a column of it is missing. */
export const DEFAULT_PREFERENCES: Readonly<UserPreferences> = Object.freeze({
  theme: 'dark',
  selectedClock: 'Clock01',
})

function toAppSettings(row: Row): AppSettings {
  return {
    id: row.id as number,
    institutionName: row.institution_name as string,
    authorizedPerson: row.authorized_person as string,
    city: row.city as string,
    province: row.province as string,
    district: row.district as string,
    address: row.address as string,
    phone: row.phone as string,
    email: row.email as string,
    logo: readText(row.logo),
    teacherBellEnabled: readFlag(row.teacher_bell_enabled),
    musicBroadcastEnabled: readFlag(row.music_broadcast_enabled),
    musicBroadcastVolume: (row.music_broadcast_volume as number | null) ?? DEFAULT_MUSIC_BROADCAST_VOLUME,
  }
}

export async function getAppSettings(): Promise<AppSettings | null> {
  const db = await ensureAppSettingsTable()
  const rows = await db.select<Row[]>('SELECT * FROM app_settings WHERE id = 1')
  const row = rows[0]
  return row ? toAppSettings(row) : null
}

export interface SaveAppSettingsOptions {
  /**
   * Empties every teacher time of every weekday in the same transaction as
   * the save (teacher bells switched off): both are kept or neither is. The
   * scheduler is asked to reload afterwards.
   */
  clearTeacherTimes?: boolean
}

/** Writes the record into row 1, inserting the row on the first save. */
export async function saveAppSettings(settings: AppSettingsInput, options: SaveAppSettingsOptions = {}): Promise<void> {
  const db = await ensureAppSettingsTable()
  if (options.clearTeacherTimes) await ensureScheduleTable()
  const existing = await getAppSettings()
  // The texts go in as given: the NOT NULL constraints refuse only a missing one.
  const values = [
    settings.institutionName,
    settings.authorizedPerson,
    settings.city,
    settings.province,
    settings.district,
    settings.address,
    settings.phone,
    settings.email,
    writeOptionalText(settings.logo),
    writeFlag(settings.teacherBellEnabled),
    writeFlag(settings.musicBroadcastEnabled),
    settings.musicBroadcastVolume ?? DEFAULT_MUSIC_BROADCAST_VOLUME,
  ].map((value) => value ?? null)
  const query = existing
    ? `UPDATE app_settings SET institution_name = ?, authorized_person = ?, city = ?, province = ?,
        district = ?, address = ?, phone = ?, email = ?, logo = ?, teacher_bell_enabled = ?,
        music_broadcast_enabled = ?, music_broadcast_volume = ? WHERE id = 1`
    : `INSERT INTO app_settings (id, institution_name, authorized_person, city, province, district,
        address, phone, email, logo, teacher_bell_enabled, music_broadcast_enabled, music_broadcast_volume)
        VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`
  if (!options.clearTeacherTimes) {
    await db.execute(query, values)
    return
  }
  await db.transaction([{ query: CLEAR_TEACHER_TIMES }, { query, values }])
  await refreshScheduler()
}

export async function getPreferences(): Promise<UserPreferences> {
  const db = await ensurePreferencesTable()
  const rows = await db.select<Row[]>('SELECT * FROM user_preferences WHERE id = 1')
  const row = rows[0]
  if (!row) return { ...DEFAULT_PREFERENCES }
  return {
    theme: readText(row.theme) || DEFAULT_PREFERENCES.theme,
    selectedClock: readText(row.selected_clock) || DEFAULT_PREFERENCES.selectedClock,
  }
}

/**
 * Overlays the given fields on the stored preferences and writes row 1. The
 * overlay happens inside the one statement, so that saves under way together
 * (two quick clock choices on a file without the row) each keep their field
 * instead of the second failing on the row the first inserted.
 */
export async function savePreferences(preferences: Partial<UserPreferences>): Promise<void> {
  const db = await ensurePreferencesTable()
  const theme = preferences.theme ?? null
  const clock = preferences.selectedClock ?? null
  const { theme: defaultTheme, selectedClock: defaultClock } = DEFAULT_PREFERENCES
  await db.execute(
    `INSERT INTO user_preferences (id, theme, selected_clock) VALUES (1, COALESCE(?, ?), COALESCE(?, ?))
      ON CONFLICT(id) DO UPDATE SET theme = COALESCE(?, NULLIF(theme, ''), ?),
        selected_clock = COALESCE(?, NULLIF(selected_clock, ''), ?)`,
    [theme, defaultTheme, clock, defaultClock, theme, defaultTheme, clock, defaultClock],
  )
}
