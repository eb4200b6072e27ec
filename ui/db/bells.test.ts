import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { BellTypeName } from './types'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

// Row ids of a freshly seeded file: the defaults 1 to 5 (entry, exit,
// teacher, ceremony, silent), then the melodies of entry 6–12, exit 13–19
// and teacher 20–26; the first import is 27.
const FIRST_IMPORT_ID = 27

const MELODY_PATHS = ['childhood', 'sparks', 'spring', 'swing', 'blissful', 'energetic', 'happy'].map((name) => `public/sounds/${name}.mp3`)

/** A sound file the user picked, somewhere outside the application-data folder. */
function pickedFile(name: string, content = 'RIFF....WAVE'): string {
  const folder = join(nativeFakes().appDataDir, '..', `${Date.now()}-picked`)
  mkdirSync(folder, { recursive: true })
  const path = join(folder, name)
  writeFileSync(path, content)
  return path
}

function activeOf(typeId: number): number[] {
  return nativeFakes().openDirect().prepare('SELECT id FROM bells WHERE type_id = ? AND active = 1').pluck().all(typeId) as number[]
}

/** Imports a sound without copying a file, for cases that are only about the rows. */
function importWithoutCopy(): void {
  nativeFakes().onCommand('save_bell_file', (args) => `sounds/${String(args.filename)}`)
}

describe('getBellsByType', () => {
  it('lists the active sound first, then the built-in sounds, then the other imports, oldest first', async () => {
    const db = await loadDb()
    importWithoutCopy()
    const older = await db.addBell('entry', '/m/older.mp3')
    const newer = await db.addBell('entry', '/m/newer.mp3')
    await db.setActiveBell(older.id, 'entry')
    const list = await db.getBellsByType('entry')
    expect(list.map((b) => b.filepath)).toEqual([older.filepath, 'public/sounds/breeze.mp3', ...MELODY_PATHS, newer.filepath])
    expect(list.map((b) => b.active)).toEqual([true, ...Array(9).fill(false)])
    expect(list[1]).toEqual({
      id: 1,
      typeId: 1,
      readonly: true,
      filepath: 'public/sounds/breeze.mp3',
      volume: 80,
      duration: 30,
      active: false,
    })
    expect(list[2]).toMatchObject({ originalFilename: 'Childhood', readonly: true })
  })

  it.each([
    ['the active one when the newer copy is active', 1, 'newer'],
    ['the older one when neither is active', 0, 'older'],
  ])('shows a built-in path stored twice once: %s', async (_, newerActive, expected) => {
    const db = await loadDb()
    await db.ensureBellTables()
    const direct = nativeFakes().openDirect()
    // A melody stored twice by interleaved seedings stays in the file.
    const { lastInsertRowid } = direct
      .prepare("INSERT INTO bells (type_id, readonly, filepath, duration, active) VALUES (2, 1, 'public/sounds/swing.mp3', 15, ?)")
      .run(newerActive)
    const original = direct
      .prepare("SELECT id FROM bells WHERE type_id = 2 AND filepath = 'public/sounds/swing.mp3' ORDER BY id")
      .pluck()
      .get()
    if (newerActive) direct.exec(`UPDATE bells SET active = 0 WHERE type_id = 2 AND id != ${lastInsertRowid}`)
    const swings = (await db.getBellsByType('exit')).filter((b) => b.filepath === 'public/sounds/swing.mp3')
    expect(swings.map((b) => b.id)).toEqual([expected === 'newer' ? Number(lastInsertRowid) : original])
  })

  it('never drops imported sounds that share a path', async () => {
    const db = await loadDb()
    await db.ensureBellTables()
    nativeFakes()
      .openDirect()
      .exec("INSERT INTO bells (type_id, readonly, filepath) VALUES (4, 0, 'sounds/same.mp3'), (4, 0, 'sounds/same.mp3')")
    expect((await db.getBellsByType('ceremony')).map((b) => b.filepath)).toEqual([
      'public/sounds/ceremony.mp3',
      'sounds/same.mp3',
      'sounds/same.mp3',
    ])
  })
})

describe('addBell', () => {
  it('copies an upper-case WAV for entry and makes it the only active sound, at volume 80 for 15 s', async () => {
    const db = await loadDb()
    const source = pickedFile('Zil Sesi.WAV', 'wave bytes')
    const bell = await db.addBell('entry', source)
    expect(bell).toEqual({
      id: FIRST_IMPORT_ID,
      typeId: 1,
      readonly: false,
      filepath: expect.stringMatching(/^sounds\/[0-9a-f-]{36}\.mp3$/),
      volume: 80,
      duration: 15,
      active: true,
      originalFilename: 'Zil Sesi',
    })
    const [call] = nativeFakes().invokesOf('save_bell_file')
    expect(call!.args).toEqual({ sourcePath: source, filename: bell.filepath.slice('sounds/'.length) })
    expect(readFileSync(join(nativeFakes().appDataDir, bell.filepath), 'utf8')).toBe('wave bytes')
    expect(activeOf(1)).toEqual([bell.id])
    expect((await db.getBellsByType('entry'))[0]).toEqual(bell)
  })

  it.each<[BellTypeName, number | null | undefined, number | null | undefined, number, number]>([
    ['ceremony', undefined, undefined, 80, 120],
    ['silent', undefined, undefined, 80, 120],
    ['exit', undefined, undefined, 80, 15],
    ['teacher', 35, 8, 35, 8],
    ['entry', null, null, 80, 15],
  ])('gives a %s import volume and duration %s/%s → %s/%s', async (type, volume, duration, storedVolume, storedDuration) => {
    const db = await loadDb()
    importWithoutCopy()
    const bell = await db.addBell(type, '/m/a.mp3', volume, duration)
    expect([bell.volume, bell.duration]).toEqual([storedVolume, storedDuration])
    const row = nativeFakes().openDirect().prepare('SELECT volume, duration FROM bells WHERE id = ?').get(bell.id)
    expect(row).toEqual({ volume: storedVolume, duration: storedDuration })
  })

  it.each([
    ['C:\\Users\\okul\\Music\\teneffüs.Mp3', 'teneffüs'],
    ['/home/okul/marş.ogg', 'marş'],
    ['/home/okul/marş.flac', 'marş.flac'],
    ['/home/okul/zil.wav.bak', 'zil.wav.bak'],
  ])('names the import of %s "%s"', async (source, name) => {
    const db = await loadDb()
    importWithoutCopy()
    expect((await db.addBell('exit', source)).originalFilename).toBe(name)
  })

  it('reads an empty display name back as absent', async () => {
    const db = await loadDb()
    importWithoutCopy()
    const bell = await db.addBell('exit', '/home/okul/')
    expect(bell.originalFilename).toBe('')
    expect((await db.getBellsByType('exit'))[0]).not.toHaveProperty('originalFilename')
  })

  it('fails for an unknown kind without copying anything', async () => {
    const db = await loadDb()
    await expect(db.addBell('chime' as BellTypeName, pickedFile('a.mp3'))).rejects.toThrow('Bell type chime not found')
    expect(nativeFakes().invokesOf('save_bell_file')).toEqual([])
  })

  it('leaves the database untouched when the copy fails', async () => {
    const db = await loadDb()
    await db.ensureBellTables()
    const missing = join(nativeFakes().appDataDir, 'nowhere.mp3')
    await expect(db.addBell('entry', missing)).rejects.toMatch(/ENOENT/)
    expect(activeOf(1)).toEqual([1])
    expect(nativeFakes().openDirect().prepare('SELECT COUNT(*) FROM bells').pluck().get()).toBe(26)
  })
})

describe('addBellFromFile', () => {
  const tempEntries = () => readdirSync(join(nativeFakes().appDataDir, 'temp'))

  it('imports the picked bytes under the file’s own name and removes the temporary copy', async () => {
    const db = await loadDb()
    const bell = await db.addBellFromFile('entry', new File(['RIFF....WAVE'], 'Okul Zili.WAV'), 60, 12)
    expect(bell).toMatchObject({ originalFilename: 'Okul Zili', volume: 60, duration: 12, active: true })
    expect(readFileSync(join(nativeFakes().appDataDir, bell.filepath), 'utf8')).toBe('RIFF....WAVE')
    const [copy] = nativeFakes().invokesOf('save_bell_file')
    expect(String(copy!.args.sourcePath)).toMatch(/[\\/]temp[\\/]\d+[\\/]Okul Zili\.WAV$/)
    expect(tempEntries()).toEqual([])
  })

  it('removes the temporary copy when the import fails, and passes the failure on', async () => {
    const db = await loadDb()
    nativeFakes().onCommand('save_bell_file', () => {
      throw new Error('Dosya kopyalanamadı')
    })
    await expect(db.addBellFromFile('exit', new File(['x'], 'zil.mp3'))).rejects.toBe('Dosya kopyalanamadı')
    expect(tempEntries()).toEqual([])
    expect(nativeFakes().openDirect().prepare('SELECT COUNT(*) FROM bells WHERE readonly = 0').pluck().get()).toBe(0)
  })
})

describe('updateBell and setActiveBell', () => {
  it('write only the given fields, and nothing at all when none is given', async () => {
    const db = await loadDb()
    await db.ensureBellTables()
    const before = nativeFakes().statements.length
    await db.updateBell(2)
    await db.updateBell(2, null, null)
    expect(nativeFakes().statements.length).toBe(before)
    await db.updateBell(2, undefined, 22)
    await db.updateBell(3, 150)
    const direct = nativeFakes().openDirect()
    expect(direct.prepare('SELECT id, volume, duration FROM bells WHERE id IN (2, 3)').all()).toEqual([
      { id: 2, volume: 80, duration: 22 },
      { id: 3, volume: 150, duration: 30 },
    ])
  })

  it("make the chosen sound the kind's only active one", async () => {
    const db = await loadDb()
    await db.setActiveBell(8, 'entry')
    expect(activeOf(1)).toEqual([8])
    await expect(db.setActiveBell(9, 'bogus' as BellTypeName)).rejects.toThrow('Bell type bogus not found')
    expect(activeOf(1)).toEqual([8])
  })
})

describe('deleteBell', () => {
  it.each([
    ['a built-in sound', 2, 'Cannot delete readonly bell'],
    ['an unknown id', 999, 'Bell not found'],
  ])('refuses %s and changes nothing', async (_, id, message) => {
    const db = await loadDb()
    await db.setActiveBell(7, 'entry')
    const before = nativeFakes().openDirect().prepare('SELECT * FROM bells ORDER BY id').all()
    await expect(db.deleteBell(id)).rejects.toThrow(message)
    expect(nativeFakes().openDirect().prepare('SELECT * FROM bells ORDER BY id').all()).toEqual(before)
  })

  it('removes an inactive import and its copy, then makes the first built-in sound active', async () => {
    const db = await loadDb()
    const doomed = await db.addBell('teacher', pickedFile('eski.mp3'))
    const kept = await db.addBell('teacher', pickedFile('yeni.mp3'))
    const copy = join(nativeFakes().appDataDir, doomed.filepath)
    expect(existsSync(copy)).toBe(true)
    await expect(db.deleteBell(doomed.id)).resolves.toBe(3)
    expect(existsSync(copy)).toBe(false)
    expect(existsSync(join(nativeFakes().appDataDir, kept.filepath))).toBe(true)
    expect(activeOf(3)).toEqual([3])
    expect((await db.getBellsByType('teacher')).map((b) => b.id)).not.toContain(doomed.id)
  })

  it('deletes the row of an import whose copy is already gone without a console line', async () => {
    const db = await loadDb()
    importWithoutCopy()
    const bell = await db.addBell('exit', '/m/gone.mp3')
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(db.deleteBell(bell.id)).resolves.toBe(2)
    expect(consoleError).not.toHaveBeenCalled()
    expect(nativeFakes().invokesOf('plugin:fs|remove')).toEqual([])
  })

  it('logs a failed removal of the copy and deletes the row all the same', async () => {
    const db = await loadDb()
    const bell = await db.addBell('exit', pickedFile('a.mp3'))
    nativeFakes().onCommand('plugin:fs|remove', () => {
      throw new Error('Permission denied (os error 13)')
    })
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(db.deleteBell(bell.id)).resolves.toBe(2)
    expect(consoleError).toHaveBeenCalledWith('Error deleting file:', 'Permission denied (os error 13)')
    expect(readdirSync(join(nativeFakes().appDataDir, 'sounds'))).toHaveLength(1)
    expect(nativeFakes().openDirect().prepare('SELECT COUNT(*) FROM bells WHERE id = ?').pluck().get(bell.id)).toBe(0)
  })

  it('answers null for the last sound of a kind without built-in sounds and touches no file outside "sounds/"', async () => {
    const db = await loadDb()
    await db.ensureBellTables()
    const direct = nativeFakes().openDirect()
    direct.exec("DELETE FROM bells WHERE type_id = 5; INSERT INTO bells (type_id, filepath, active) VALUES (5, '/home/okul/sessiz.mp3', 1)")
    const id = direct.prepare('SELECT id FROM bells WHERE type_id = 5').pluck().get() as number
    await expect(db.deleteBell(id)).resolves.toBeNull()
    expect(nativeFakes().invokesOf('plugin:fs|exists')).toEqual([])
    expect(direct.prepare('SELECT COUNT(*) FROM bells WHERE type_id = 5').pluck().get()).toBe(0)
  })
})
