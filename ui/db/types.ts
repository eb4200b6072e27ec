/**
 * The records through which the web application sees the rows of the bell
 * database, and the rules that turn columns into fields and back. Every
 * repository maps with these helpers so that a 0/1 column, an unset time or a
 * missing logo reads the same everywhere.
 */

/** The five bell kinds; only the first three ring from the timetable. */
export type BellTypeName = 'entry' | 'exit' | 'teacher' | 'ceremony' | 'silent'

/** The institution's settings, row 1 of `app_settings`. */
export interface AppSettings {
  id: number
  institutionName: string
  authorizedPerson: string
  city: string
  province: string
  district: string
  address: string
  phone: string
  email: string
  /** The logo as a data URL; empty text when there is none. */
  logo: string
  teacherBellEnabled: boolean
  musicBroadcastEnabled: boolean
  /** Break-music volume, 0 to 100. */
  musicBroadcastVolume: number
}

/**
 * What a save of the settings takes: a read record or a form's values. The
 * row is always row 1, so `id` is ignored; a missing logo is stored as NULL
 * and a missing volume as 70.
 */
export type AppSettingsInput = Omit<AppSettings, 'id' | 'logo' | 'musicBroadcastVolume'> & {
  id?: number
  logo?: string | null
  musicBroadcastVolume?: number | null
}

/** The user's display preferences, row 1 of `user_preferences`. */
export interface UserPreferences {
  theme: string
  /** "Clock01", "Clock02" or "Clock03". */
  selectedClock: string
}

/** One sound that a bell kind may ring with. */
export interface BellRecord {
  id: number
  typeId: number
  /** True for a built-in sound, which can never be deleted. */
  readonly: boolean
  /** The stored sound path; `getBellFilePath` makes it playable. */
  filepath: string
  volume: number
  /** Ringing time in seconds. */
  duration: number
  active: boolean
  /** Display name; absent when none is stored. */
  originalFilename?: string
}

/** One period of one weekday. */
export interface ScheduleTime {
  /** Absent for a period that has no stored row. */
  id?: number
  /** 0 = Monday … 6 = Sunday. */
  dayOfWeek: number
  /** Period number, 1 to 20. */
  rowNumber: number
  isActive: boolean
  /** "HH:MM", or empty text when unset (likewise the other two times). */
  entryTime: string
  teacherTime: string
  exitTime: string
  musicBroadcast: boolean
}

export interface Playlist {
  id: number
  name: string
  isShuffle: boolean
  isActive: boolean
  /** SQLite's UTC time of the insert, "YYYY-MM-DD HH:MM:SS". */
  createdAt: string
}

export interface PlaylistTrack {
  id: number
  playlistId: number
  trackName: string
  /** Absolute path of the user's own file, played where it lies. */
  filePath: string
  /** Position in the playlist, 1 to n. */
  playOrder: number
  createdAt: string
}

/** A row as the SQL bridge answers it: column name → number, text or null. */
export type Row = Record<string, unknown>

/** A 0/1 column is true only when it holds exactly 1; 0, NULL or any other value is false. */
export function readFlag(value: unknown): boolean {
  return value === 1
}

export function writeFlag(value: boolean | undefined | null): 0 | 1 {
  return value ? 1 : 0
}

/** A nullable text column (times, logo): NULL reads as empty text. */
export function readText(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

/** Empty or missing text is stored as NULL, never as empty text. */
export function writeOptionalText(value: string | undefined | null): string | null {
  return value ? value : null
}
