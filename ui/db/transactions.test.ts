import { existsSync, mkdirSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import { seedStatements } from './seed'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))
type Db = Awaited<ReturnType<typeof loadDb>>

const SETTINGS = institutionSettings({ logo: '', teacherBellEnabled: true, musicBroadcastEnabled: true, musicBroadcastVolume: 55 })

/** Every row of every table, and every file of the application-data folder except the database's own. */
function snapshot(): unknown {
  const direct = nativeFakes().openDirect()
  const tables = direct
    .prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")
    .pluck()
    .all() as string[]
  const rows = Object.fromEntries(tables.map((table) => [table, direct.prepare(`SELECT * FROM ${table} ORDER BY rowid`).all()]))
  const sounds = join(nativeFakes().appDataDir, 'sounds')
  return { rows, sounds: existsSync(sounds) ? readdirSync(sounds).sort() : [] }
}

function pickedFile(name: string): string {
  const folder = join(nativeFakes().appDataDir, '..', `${Date.now()}-picked`)
  mkdirSync(folder, { recursive: true })
  const path = join(folder, name)
  writeFileSync(path, 'RIFF....WAVE')
  return path
}

/** A file with an imported sound in two kinds, two playlists of three tracks, settings and teacher times. */
async function fixture(db: Db) {
  const entryImport = await db.addBell('entry', pickedFile('zil.mp3'), 60, 12)
  await db.addBell('exit', pickedFile('çıkış.mp3'), 60, 12)
  const first = await db.createPlaylist('Sabah')
  const second = await db.createPlaylist('Öğle')
  const tracks = []
  for (const playlist of [first, second]) {
    for (const name of ['a', 'b', 'c']) tracks.push(await db.addPlaylistTrack(playlist.id, name, `/müzik/${name}.mp3`))
  }
  await db.setActivePlaylist(first.id)
  await db.saveAppSettings(SETTINGS)
  await db.saveScheduleTimes(0, [
    { dayOfWeek: 0, rowNumber: 1, isActive: true, entryTime: '08:30', teacherTime: '08:27', exitTime: '09:10', musicBroadcast: true },
  ])
  return { entryImport, first, second, tracks }
}
type Fixture = Awaited<ReturnType<typeof fixture>>

interface Write {
  name: string
  statements: number
  run: (db: Db, fixture: Fixture) => Promise<unknown>
}

const WRITES: Write[] = [
  { name: 'importing a sound', statements: 2, run: (db) => db.addBell('entry', pickedFile('yeni.mp3'), 70, 9) },
  {
    name: 'activating a sound with its volume and duration',
    statements: 3,
    run: (db) => db.setActiveBell(1, 'entry', 40, 7),
  },
  { name: 'deleting the active imported sound', statements: 3, run: (db, f) => db.deleteBell(f.entryImport.id) },
  { name: 'deleting a playlist', statements: 2, run: (db, f) => db.deletePlaylist(f.first.id) },
  { name: 'activating a playlist', statements: 2, run: (db, f) => db.setActivePlaylist(f.second.id) },
  { name: 'removing a track', statements: 2, run: (db, f) => db.removePlaylistTrack(f.tracks[0]!.id) },
  {
    name: 'reordering tracks',
    statements: 3,
    run: (db, f) => db.reorderPlaylistTracks(f.first.id, [f.tracks[2]!.id, f.tracks[0]!.id, f.tracks[1]!.id]),
  },
  {
    name: 'switching teacher bells off',
    statements: 2,
    run: (db) => db.saveAppSettings({ ...SETTINGS, teacherBellEnabled: false }, { clearTeacherTimes: true }),
  },
]

/** The statements of the last transaction, counted from the log of the fake bridge. */
function lastTransactionLength(): number {
  const statements = nativeFakes().statements.filter((call) => call.transaction !== undefined)
  const last = statements.at(-1)?.transaction
  return statements.filter((call) => call.transaction === last).length
}

describe('writes of several statements', () => {
  it.each(WRITES)('$name keeps nothing when any one of its statements fails', async ({ statements, run }) => {
    const db = await loadDb()
    const made = await fixture(db)
    const before = snapshot()
    for (let position = 1; position <= statements; position++) {
      nativeFakes().failTransactionStatement(position, `disk I/O error at ${position}`)
      await expect(run(db, made)).rejects.toBe(`disk I/O error at ${position}`)
      expect(snapshot(), `statement ${position} failed`).toEqual(before)
    }
    // Without a failure the same write goes through, as exactly that many statements.
    await run(db, made)
    expect(lastTransactionLength()).toBe(statements)
    expect(snapshot()).not.toEqual(before)
  })

  it('seeding keeps nothing when any one of its statements fails', async () => {
    let db = await loadDb()
    await db.ensureBellTables()
    // Something for every kind of step to do: a duplicate default that is
    // active, a kind without an active sound, a melody gone.
    nativeFakes().openDirect().exec(`UPDATE bells SET active = 0 WHERE type_id IN (1, 2);
      INSERT INTO bells (type_id, readonly, filepath, volume, duration, active) VALUES (1, 1, 'public/sounds/breeze.mp3', 80, 30, 1);
      DELETE FROM bells WHERE type_id = 3 AND original_filename = 'Swing'`)
    const before = snapshot()
    const count = seedStatements().length
    // A new run seeds again, and so does every bell operation after a failed seeding.
    db = await loadDb()
    for (let position = 1; position <= count; position++) {
      nativeFakes().failTransactionStatement(position, `disk I/O error at ${position}`)
      await expect(db.ensureBellTables()).rejects.toBe(`disk I/O error at ${position}`)
      expect(snapshot(), `statement ${position} failed`).toEqual(before)
    }
    await db.ensureBellTables()
    expect(lastTransactionLength()).toBe(count)
    const active = nativeFakes().openDirect().prepare('SELECT type_id FROM bells WHERE active = 1 ORDER BY type_id').pluck().all()
    expect(active).toEqual([1, 2, 3, 4, 5])
  })
})
