import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

/** Runs every table operation once, as the pages do over a run. */
async function ensureAll(db: Awaited<ReturnType<typeof loadDb>>): Promise<void> {
  await db.ensureAppSettingsTable()
  await db.ensurePreferencesTable()
  await db.ensureBellTables()
  await db.ensureScheduleTable()
  await db.ensurePlaylistsTable()
  await db.ensurePlaylistTracksTable()
}

type Column = [name: string, type: string, notNull: 0 | 1, defaultValue: string | null, primaryKey: 0 | 1]

const EXPECTED_COLUMNS: Record<string, Column[]> = {
  app_settings: [
    ['id', 'INTEGER', 0, null, 1],
    ['institution_name', 'TEXT', 1, null, 0],
    ['authorized_person', 'TEXT', 1, null, 0],
    ['city', 'TEXT', 1, null, 0],
    ['province', 'TEXT', 1, null, 0],
    ['district', 'TEXT', 1, null, 0],
    ['address', 'TEXT', 1, null, 0],
    ['phone', 'TEXT', 1, null, 0],
    ['email', 'TEXT', 1, null, 0],
    ['logo', 'TEXT', 0, null, 0],
    ['teacher_bell_enabled', 'INTEGER', 0, '0', 0],
    ['music_broadcast_enabled', 'INTEGER', 0, '0', 0],
    ['music_broadcast_volume', 'INTEGER', 0, '70', 0],
  ],
  user_preferences: [
    ['id', 'INTEGER', 0, null, 1],
    ['theme', 'TEXT', 0, "'dark'", 0],
    ['selected_clock', 'TEXT', 0, "'Clock01'", 0],
  ],
  bell_types: [
    ['id', 'INTEGER', 0, null, 1],
    ['name', 'TEXT', 1, null, 0],
  ],
  bells: [
    ['id', 'INTEGER', 0, null, 1],
    ['type_id', 'INTEGER', 1, null, 0],
    ['readonly', 'INTEGER', 0, '0', 0],
    ['filepath', 'TEXT', 1, null, 0],
    ['volume', 'INTEGER', 0, '80', 0],
    ['duration', 'INTEGER', 0, '15', 0],
    ['active', 'INTEGER', 0, '0', 0],
    ['original_filename', 'TEXT', 0, null, 0],
  ],
  schedule_times: [
    ['id', 'INTEGER', 0, null, 1],
    ['day_of_week', 'INTEGER', 1, null, 0],
    ['row_number', 'INTEGER', 1, null, 0],
    ['is_active', 'INTEGER', 0, '0', 0],
    ['entry_time', 'TEXT', 0, null, 0],
    ['teacher_time', 'TEXT', 0, null, 0],
    ['exit_time', 'TEXT', 0, null, 0],
    ['music_broadcast', 'INTEGER', 0, '0', 0],
  ],
  playlists: [
    ['id', 'INTEGER', 0, null, 1],
    ['name', 'TEXT', 1, null, 0],
    ['is_shuffle', 'INTEGER', 0, '0', 0],
    ['is_active', 'INTEGER', 0, '0', 0],
    ['created_at', 'TEXT', 0, 'CURRENT_TIMESTAMP', 0],
  ],
  playlist_tracks: [
    ['id', 'INTEGER', 0, null, 1],
    ['playlist_id', 'INTEGER', 1, null, 0],
    ['track_name', 'TEXT', 1, null, 0],
    ['file_path', 'TEXT', 1, null, 0],
    ['play_order', 'INTEGER', 1, null, 0],
    ['created_at', 'TEXT', 0, 'CURRENT_TIMESTAMP', 0],
  ],
}

describe('getDatabase', () => {
  it('opens the file once for callers that arrive together and applies the three settings in order', async () => {
    const db = await loadDb()
    const [first, second] = await Promise.all([db.getDatabase(), db.getDatabase(), db.getAppSettings()])
    expect(first).toBe(second)
    expect(await db.getDatabase()).toBe(first)
    const fakes = nativeFakes()
    expect(fakes.loads).toEqual(['sqlite:vadariruzu.vu'])
    expect(fakes.statements.slice(0, 3).map((s) => s.sql)).toEqual([
      'PRAGMA journal_mode=WAL',
      'PRAGMA busy_timeout=10000',
      'PRAGMA synchronous=NORMAL',
    ])
    // The settings are in force on the connection the repositories use.
    expect(await first.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }])
    expect(await first.select('PRAGMA busy_timeout')).toEqual([{ timeout: 10000 }])
    expect(await first.select('PRAGMA synchronous')).toEqual([{ synchronous: 1 }])
    expect(await first.select('PRAGMA foreign_keys')).toEqual([{ foreign_keys: 1 }])
  })

  it.each([
    [
      'the open',
      () => {
        nativeFakes().loadError = 'unable to open database file'
      },
      'unable to open database file',
    ],
    ['a connection setting', () => nativeFakes().failStatement('busy_timeout', 'database is locked'), 'database is locked'],
  ])('fails for the rest of the run when %s fails, without touching the file again', async (_, plant, message) => {
    const db = await loadDb()
    plant()
    await expect(db.getAppSettings()).rejects.toBe(message)
    const fakes = nativeFakes()
    fakes.loadError = null
    const touched = { loads: fakes.loads.length, statements: fakes.statements.length }
    await expect(db.getPreferences()).rejects.toBe(message)
    await expect(db.getScheduleTimes(0)).rejects.toBe(message)
    expect({ loads: fakes.loads.length, statements: fakes.statements.length }).toEqual(touched)
    // A new run tries again.
    const again = await loadDb()
    await expect(again.getAppSettings()).resolves.toBeNull()
  })
})

describe('table operations', () => {
  it('create the seven tables with every column on a new file, each migration failing silently', async () => {
    const db = await loadDb()
    await ensureAll(db)
    const direct = nativeFakes().openDirect()
    for (const [table, columns] of Object.entries(EXPECTED_COLUMNS)) {
      const info = direct.prepare(`PRAGMA table_info(${table})`).all() as Record<string, unknown>[]
      expect(
        info.map((c) => [c.name, c.type, c.notnull, c.dflt_value, c.pk]),
        table,
      ).toEqual(columns)
    }
    const migrations = nativeFakes().statements.filter((s) => s.sql.startsWith('ALTER TABLE'))
    expect(migrations.map((s) => s.sql)).toEqual([
      'ALTER TABLE app_settings ADD COLUMN music_broadcast_volume INTEGER DEFAULT 70',
      'ALTER TABLE bells ADD COLUMN active INTEGER DEFAULT 0',
      'ALTER TABLE bells ADD COLUMN original_filename TEXT',
      'ALTER TABLE playlists ADD COLUMN is_shuffle INTEGER DEFAULT 0',
      'ALTER TABLE playlists ADD COLUMN is_active INTEGER DEFAULT 0',
    ])
    for (const migration of migrations) expect(migration.error).toMatch(/duplicate column name/)
    expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([])
  })

  it('keep the declared constraints: ids, uniqueness, the foreign keys and the cascade', async () => {
    const db = await loadDb()
    await ensureAll(db)
    const direct = nativeFakes().openDirect()
    const settingsRow = "'n', 'p', 'c', 'pr', 'd', 'a', '5551234567', 'e@x'"
    const columns = 'institution_name, authorized_person, city, province, district, address, phone, email'
    expect(() => direct.exec(`INSERT INTO app_settings (id, ${columns}) VALUES (2, ${settingsRow})`)).toThrow(/CHECK/)
    expect(() => direct.exec("INSERT INTO user_preferences (id, theme) VALUES (2, 'dark')")).toThrow(/CHECK/)
    expect(() => direct.exec("INSERT INTO bell_types (name) VALUES ('entry')")).toThrow(/UNIQUE/)
    expect(() => direct.exec("INSERT INTO bells (type_id, filepath) VALUES (99, 'x.mp3')")).toThrow(/FOREIGN KEY/)
    expect(() =>
      direct.exec("INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order) VALUES (9, 't', '/t', 1)"),
    ).toThrow(/FOREIGN KEY/)

    direct.exec('INSERT INTO schedule_times (day_of_week, row_number) VALUES (0, 1)')
    const firstId = direct.prepare('SELECT id FROM schedule_times').pluck().get()
    expect(() => direct.exec('INSERT INTO schedule_times (day_of_week, row_number) VALUES (0, 1)')).toThrow(/UNIQUE/)
    direct.exec('INSERT OR REPLACE INTO schedule_times (day_of_week, row_number) VALUES (0, 1)')
    expect(direct.prepare('SELECT id FROM schedule_times').pluck().all()).toEqual([Number(firstId) + 1])

    direct.exec("INSERT INTO playlists (name) VALUES ('Teneffüs')")
    direct.exec("INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order) VALUES (1, 't', '/t', 1)")
    direct.exec('DELETE FROM playlists WHERE id = 1')
    expect(direct.prepare('SELECT COUNT(*) FROM playlist_tracks').pluck().get()).toBe(0)
  })

  it('leave a group unmarked when its CREATE fails, and run it again at the next operation', async () => {
    const db = await loadDb()
    nativeFakes().failStatement('CREATE TABLE IF NOT EXISTS schedule_times', 'disk I/O error')
    await expect(db.getScheduleTimes(0)).rejects.toBe('disk I/O error')
    await expect(db.getScheduleTimes(0)).resolves.toHaveLength(20)
    await db.getScheduleTimes(1)
    const creates = nativeFakes().statements.filter((s) => s.sql.includes('CREATE TABLE IF NOT EXISTS schedule_times'))
    expect(creates).toHaveLength(2)
  })

  it('run the seeding again after it failed part-way, completing what is missing', async () => {
    const db = await loadDb()
    nativeFakes().failStatement('INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename)', 'disk full')
    await expect(db.getBellsByType('entry')).rejects.toBe('disk full')
    const entry = await db.getBellsByType('entry')
    expect(entry.map((b) => b.filepath)).toEqual([
      'public/sounds/breeze.mp3',
      ...['childhood', 'sparks', 'spring', 'swing', 'blissful', 'energetic', 'happy'].map((n) => `public/sounds/${n}.mp3`),
    ])
    expect(entry.filter((b) => b.active)).toHaveLength(1)
  })
})

describe('migrations of files written by an earlier version', () => {
  it('add music_broadcast_volume to app_settings; the existing row reads 70', async () => {
    const direct = nativeFakes().openDirect()
    direct.exec(`CREATE TABLE app_settings (id INTEGER PRIMARY KEY CHECK (id = 1), institution_name TEXT NOT NULL,
      authorized_person TEXT NOT NULL, city TEXT NOT NULL, province TEXT NOT NULL, district TEXT NOT NULL,
      address TEXT NOT NULL, phone TEXT NOT NULL, email TEXT NOT NULL, logo TEXT,
      teacher_bell_enabled INTEGER DEFAULT 0, music_broadcast_enabled INTEGER DEFAULT 0);
      INSERT INTO app_settings VALUES (1, 'Okul', 'Ayşe', 'İzmir', 'İzmir', 'Konak', 'Adres', '5551234567', 'o@x', NULL, 1, 0);`)
    const db = await loadDb()
    expect(await db.getAppSettings()).toMatchObject({ institutionName: 'Okul', teacherBellEnabled: true, musicBroadcastVolume: 70 })
    expect(direct.prepare('SELECT music_broadcast_volume FROM app_settings').pluck().get()).toBe(70)
  })

  it('add is_shuffle and is_active to playlists; existing playlists read false for both', async () => {
    const direct = nativeFakes().openDirect()
    direct.exec(`CREATE TABLE playlists (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
      created_at TEXT DEFAULT CURRENT_TIMESTAMP);
      INSERT INTO playlists (name) VALUES ('Eski liste');`)
    const db = await loadDb()
    expect(await db.getPlaylists()).toEqual([expect.objectContaining({ name: 'Eski liste', isShuffle: false, isActive: false })])
  })

  it('add active and original_filename to bells; the seeding then makes one sound of each kind active', async () => {
    const direct = nativeFakes().openDirect()
    direct.exec(`CREATE TABLE bell_types (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE);
      INSERT INTO bell_types (name) VALUES ('entry'), ('exit'), ('teacher'), ('ceremony'), ('silent');
      CREATE TABLE bells (id INTEGER PRIMARY KEY AUTOINCREMENT, type_id INTEGER NOT NULL, readonly INTEGER DEFAULT 0,
        filepath TEXT NOT NULL, volume INTEGER DEFAULT 80, duration INTEGER DEFAULT 15,
        FOREIGN KEY (type_id) REFERENCES bell_types(id));
      INSERT INTO bells (type_id, readonly, filepath, volume, duration) VALUES
        (1, 1, 'public/sounds/breeze.mp3', 60, 25), (1, 0, 'sounds/old.mp3', 90, 10);`)
    const reloadsSaw: number[] = []
    nativeFakes().onCommand('refresh_schedule', () => {
      reloadsSaw.push(direct.prepare('SELECT COUNT(DISTINCT type_id) FROM bells WHERE active = 1').pluck().get() as number)
      return '0 zil zamanı yüklendi.'
    })
    const db = await loadDb()
    const entry = await db.getBellsByType('entry')
    expect(entry[0]).toMatchObject({ id: 1, filepath: 'public/sounds/breeze.mp3', volume: 60, duration: 25, active: true })
    expect(entry.at(-1)).toMatchObject({ id: 2, active: false })
    expect(entry.at(-1)).not.toHaveProperty('originalFilename')
    const activePerType = direct
      .prepare('SELECT type_id, COUNT(*) AS n FROM bells WHERE active = 1 GROUP BY type_id ORDER BY type_id')
      .all()
    expect(activePerType).toEqual([1, 2, 3, 4, 5].map((type_id) => ({ type_id, n: 1 })))
    // The scheduler could not load the file without `active`: it reloads
    // once, and its reload finds every kind seeded.
    expect(reloadsSaw).toEqual([5])
    await db.getBellsByType('exit')
    expect(reloadsSaw).toEqual([5])
  })
})
