import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

const MELODIES = ['Childhood', 'Sparks', 'Spring', 'Swing', 'Blissful', 'Energetic', 'Happy']

interface StoredBell {
  id: number
  type: string
  readonly: number
  filepath: string
  volume: number
  duration: number
  active: number
  original_filename: string | null
}

function storedBells(): StoredBell[] {
  return nativeFakes()
    .openDirect()
    .prepare(
      `SELECT b.id, bt.name AS type, b.readonly, b.filepath, b.volume, b.duration, b.active, b.original_filename
        FROM bells b JOIN bell_types bt ON bt.id = b.type_id ORDER BY b.id`,
    )
    .all() as StoredBell[]
}

/** One bell run of the page: a fresh module state and its first bell operation. */
async function seedInNewRun(): Promise<void> {
  const db = await loadDb()
  await db.ensureBellTables()
}

describe('seeding of the bell tables', () => {
  it('gives each timetable kind its default, active for 30 s, and seven melodies for 15 s; ceremony and silent 120 s', async () => {
    await seedInNewRun()
    const direct = nativeFakes().openDirect()
    expect(direct.prepare('SELECT id, name FROM bell_types ORDER BY id').all()).toEqual(
      ['entry', 'exit', 'teacher', 'ceremony', 'silent'].map((name, index) => ({ id: index + 1, name })),
    )
    const byType = (type: string) => storedBells().filter((b) => b.type === type)
    for (const [type, file] of [
      ['entry', 'breeze'],
      ['exit', 'vibes'],
      ['teacher', 'wakeup'],
    ]) {
      expect(
        byType(type!).map(({ readonly, filepath, volume, duration, active, original_filename }) => [
          readonly,
          filepath,
          volume,
          duration,
          active,
          original_filename,
        ]),
      ).toEqual([
        [1, `public/sounds/${file}.mp3`, 80, 30, 1, null],
        ...MELODIES.map((name) => [1, `public/sounds/${name.toLowerCase()}.mp3`, 80, 15, 0, name]),
      ])
    }
    for (const [type, file] of [
      ['ceremony', 'ceremony'],
      ['silent', 'silence'],
    ]) {
      expect(byType(type!)).toEqual([
        expect.objectContaining({ readonly: 1, filepath: `public/sounds/${file}.mp3`, volume: 80, duration: 120, active: 1 }),
      ])
    }
  })

  it('changes nothing when it runs again in the next run', async () => {
    await seedInNewRun()
    const before = storedBells()
    const statementsBefore = nativeFakes().statements.length
    await seedInNewRun()
    expect(storedBells()).toEqual(before)
    const writes = nativeFakes()
      .statements.slice(statementsBefore)
      .filter((s) => (s.changes ?? 0) > 0)
    expect(writes).toEqual([])
  })

  it('leaves an imported active sound active and its default inactive', async () => {
    await seedInNewRun()
    const direct = nativeFakes().openDirect()
    direct.exec(`UPDATE bells SET active = 0 WHERE type_id = 1;
      INSERT INTO bells (type_id, readonly, filepath, active, original_filename) VALUES (1, 0, 'sounds/own.mp3', 1, 'own')`)
    await seedInNewRun()
    const entryActive = storedBells().filter((b) => b.type === 'entry' && b.active === 1)
    expect(entryActive.map((b) => b.filepath)).toEqual(['sounds/own.mp3'])
  })

  it('restores what has gone: an active default for a kind without one, a missing melody inactive', async () => {
    await seedInNewRun()
    const direct = nativeFakes().openDirect()
    direct.exec(`UPDATE bells SET active = 0 WHERE type_id = 2;
      DELETE FROM bells WHERE type_id = 3 AND original_filename = 'Swing'`)
    await seedInNewRun()
    const bells = storedBells()
    expect(bells.filter((b) => b.type === 'exit' && b.active === 1).map((b) => b.filepath)).toEqual(['public/sounds/vibes.mp3'])
    expect(bells.filter((b) => b.type === 'teacher' && b.original_filename === 'Swing')).toEqual([
      expect.objectContaining({ active: 0, duration: 15, filepath: 'public/sounds/swing.mp3' }),
    ])
  })

  it('runs once for bell operations that start together, leaving one active sound per kind', async () => {
    const db = await loadDb()
    await Promise.all([db.getBellsByType('entry'), db.getBellsByType('exit'), db.getBellsByType('teacher')])
    expect(storedBells()).toHaveLength(26)
    const active = storedBells()
      .filter((b) => b.active === 1)
      .map((b) => b.type)
    expect(active).toEqual(['entry', 'exit', 'teacher', 'ceremony', 'silent'])
    expect(nativeFakes().statements.filter((s) => s.sql.includes('CREATE TABLE IF NOT EXISTS bells'))).toHaveLength(1)
  })

  // What two interleaved first runs leave: further copies of the default
  // (rows 27 and 28 after the 26 seeded ones), one of them active.
  it.each([
    ['the first copy', 1, 0],
    ['a later copy', 0, 1],
  ])('removes duplicates of a default, keeping the first one, active when %s was', async (_, firstActive, copyActive) => {
    await seedInNewRun()
    const direct = nativeFakes().openDirect()
    direct.exec(`UPDATE bells SET active = ${firstActive} WHERE id = 1;
      INSERT INTO bells (type_id, readonly, filepath, volume, duration, active)
      VALUES (1, 1, 'public/sounds/breeze.mp3', 80, 30, ${copyActive}), (1, 1, 'public/sounds/breeze.mp3', 80, 30, 0)`)
    await seedInNewRun()
    const breeze = storedBells().filter((b) => b.type === 'entry' && b.filepath === 'public/sounds/breeze.mp3')
    expect(breeze).toEqual([expect.objectContaining({ id: 1, active: 1 })])
    expect(storedBells().filter((b) => b.type === 'entry' && b.active === 1)).toHaveLength(1)
  })
})
