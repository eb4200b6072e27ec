/**
 * The seven tables and the six table operations. A repository runs its table
 * operation before every statement of its own, so a new file gains its tables
 * one group at a time as the pages are used. Each CREATE already carries the
 * full column list; the ALTER TABLE migrations bring a file written by an
 * earlier version up to date and fail harmlessly everywhere else.
 *
 * The native scheduler may have failed to load such a file (it reads
 * `bells.active`), so a group in which a migration took effect asks it once
 * to reload, after the group's seeding.
 */
import { getDatabase, type Connection } from './database'
import { refreshScheduler } from './refresh'
import { seedBells } from './seed'

/**
 * The break-music volume, in percent, wherever the settings hold none; the
 * column's default below is the same number. The statements are written out
 * without placeholders because the end-to-end tests read them from this file
 * to build their databases.
 */
export const DEFAULT_MUSIC_BROADCAST_VOLUME = 70

export const CREATE_APP_SETTINGS = `CREATE TABLE IF NOT EXISTS app_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  institution_name TEXT NOT NULL,
  authorized_person TEXT NOT NULL,
  city TEXT NOT NULL,
  province TEXT NOT NULL,
  district TEXT NOT NULL,
  address TEXT NOT NULL,
  phone TEXT NOT NULL,
  email TEXT NOT NULL,
  logo TEXT,
  teacher_bell_enabled INTEGER DEFAULT 0,
  music_broadcast_enabled INTEGER DEFAULT 0,
  music_broadcast_volume INTEGER DEFAULT 70
)`

export const CREATE_USER_PREFERENCES = `CREATE TABLE IF NOT EXISTS user_preferences (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  theme TEXT DEFAULT 'dark',
  selected_clock TEXT DEFAULT 'Clock01'
)`

export const CREATE_BELL_TYPES = `CREATE TABLE IF NOT EXISTS bell_types (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE
)`

export const CREATE_BELLS = `CREATE TABLE IF NOT EXISTS bells (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type_id INTEGER NOT NULL,
  readonly INTEGER DEFAULT 0,
  filepath TEXT NOT NULL,
  volume INTEGER DEFAULT 80,
  duration INTEGER DEFAULT 15,
  active INTEGER DEFAULT 0,
  original_filename TEXT,
  FOREIGN KEY (type_id) REFERENCES bell_types(id)
)`

export const CREATE_SCHEDULE_TIMES = `CREATE TABLE IF NOT EXISTS schedule_times (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  day_of_week INTEGER NOT NULL,
  row_number INTEGER NOT NULL,
  is_active INTEGER DEFAULT 0,
  entry_time TEXT,
  teacher_time TEXT,
  exit_time TEXT,
  music_broadcast INTEGER DEFAULT 0,
  UNIQUE(day_of_week, row_number)
)`

export const CREATE_PLAYLISTS = `CREATE TABLE IF NOT EXISTS playlists (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  is_shuffle INTEGER DEFAULT 0,
  is_active INTEGER DEFAULT 0,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP
)`

export const CREATE_PLAYLIST_TRACKS = `CREATE TABLE IF NOT EXISTS playlist_tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  playlist_id INTEGER NOT NULL,
  track_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  play_order INTEGER NOT NULL,
  created_at TEXT DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (playlist_id) REFERENCES playlists(id) ON DELETE CASCADE
)`

interface TableGroup {
  creates: readonly string[]
  /** Columns added after the first release; on an up-to-date file each one fails. */
  migrations: readonly string[]
  /** Runs after the migrations, on every first use in a run. */
  finish?: (db: Connection) => Promise<void>
}

/**
 * Builds a table operation. The ensured mark is set only when every step
 * succeeded, so a failed CREATE or seeding is tried again by the next call.
 *
 * Callers that arrive while the statements run wait for that same run rather
 * than starting their own. Two interleaved seedings could otherwise both
 * insert a kind's default bell and make both copies active, and the
 * scheduler would then announce each bell of that kind twice.
 */
function tableOperation(group: TableGroup): () => Promise<Connection> {
  let ensured = false
  let running: Promise<Connection> | null = null

  async function ensure(db: Connection): Promise<Connection> {
    for (const statement of group.creates) {
      await db.execute(statement)
    }
    let migrated = false
    for (const statement of group.migrations) {
      try {
        await db.execute(statement)
        migrated = true
      } catch {
        // "duplicate column name" on any file that already has the column;
        // whatever else goes wrong here the CREATE above has already settled.
      }
    }
    await group.finish?.(db)
    ensured = true
    if (migrated) await refreshScheduler()
    return db
  }

  return async () => {
    const db = await getDatabase()
    if (ensured) return db
    running ??= ensure(db).finally(() => {
      running = null
    })
    return running
  }
}

export const ensureAppSettingsTable = tableOperation({
  creates: [CREATE_APP_SETTINGS],
  migrations: ['ALTER TABLE app_settings ADD COLUMN music_broadcast_volume INTEGER DEFAULT 70'],
})

export const ensurePreferencesTable = tableOperation({
  creates: [CREATE_USER_PREFERENCES],
  migrations: [],
})

export const ensureBellTables = tableOperation({
  creates: [CREATE_BELL_TYPES, CREATE_BELLS],
  migrations: ['ALTER TABLE bells ADD COLUMN active INTEGER DEFAULT 0', 'ALTER TABLE bells ADD COLUMN original_filename TEXT'],
  finish: seedBells,
})

export const ensureScheduleTable = tableOperation({
  creates: [CREATE_SCHEDULE_TIMES],
  migrations: [],
})

export const ensurePlaylistsTable = tableOperation({
  creates: [CREATE_PLAYLISTS],
  migrations: [
    'ALTER TABLE playlists ADD COLUMN is_shuffle INTEGER DEFAULT 0',
    'ALTER TABLE playlists ADD COLUMN is_active INTEGER DEFAULT 0',
  ],
})

export const ensurePlaylistTracksTable = tableOperation({
  creates: [CREATE_PLAYLIST_TRACKS],
  migrations: [],
})
