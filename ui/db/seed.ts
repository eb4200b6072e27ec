/**
 * Fills `bell_types` and `bells` from the built-in catalogue. It runs at the
 * first bell operation of every run and is safe to repeat: it never adds a
 * second built-in row with the same kind and path, never activates a default
 * while its kind already rings with another sound, puts back a built-in row
 * that has gone, and removes the duplicate defaults that two interleaved
 * first runs can leave behind.
 */
import type { Connection } from './database'
import {
  BELL_MELODIES,
  BELL_TYPE_NAMES,
  DEFAULT_BELL_VOLUME,
  DEFAULT_BELLS,
  MELODY_BELL_TYPES,
  MELODY_DURATION,
  builtInSoundPath,
} from './catalogue'

/** The id of a bell kind, or undefined when the kind is not in `bell_types`. */
export async function findBellTypeId(db: Connection, name: string): Promise<number | undefined> {
  const rows = await db.select<{ id: number }[]>('SELECT id FROM bell_types WHERE name = ?', [name])
  return rows[0]?.id
}

function builtInRowIds(db: Connection, typeId: number, path: string): Promise<{ id: number }[]> {
  return db.select<{ id: number }[]>(
    'SELECT id FROM bells WHERE type_id = ? AND filepath = ? AND readonly = 1',
    [typeId, path],
  )
}

async function seedDefaultBell(db: Connection, typeId: number, file: string, duration: number): Promise<void> {
  const path = builtInSoundPath(file)
  // Counted before any insert, so a default only becomes active when its
  // kind had no active sound at all.
  const [counted] = await db.select<{ count: number }[]>(
    'SELECT COUNT(*) as count FROM bells WHERE type_id = ? AND active = 1',
    [typeId],
  )
  const existing = await builtInRowIds(db, typeId, path)
  let candidate: number | undefined
  if (existing.length === 0) {
    const inserted = await db.execute(
      'INSERT INTO bells (type_id, readonly, filepath, volume, duration, active) VALUES (?, ?, ?, ?, ?, ?)',
      [typeId, 1, path, DEFAULT_BELL_VOLUME, duration, 0],
    )
    candidate = inserted.lastInsertId
  } else {
    candidate = existing[0]!.id
    const duplicates = existing.slice(1).map((row) => row.id)
    if (duplicates.length > 0) {
      await db.execute(
        `DELETE FROM bells WHERE id IN (${duplicates.map(() => '?').join(', ')})`,
        duplicates,
      )
    }
  }
  if (Number(counted?.count ?? 0) === 0 && candidate !== undefined) {
    await db.execute('UPDATE bells SET active = 1 WHERE id = ?', [candidate])
  }
}

export async function seedBells(db: Connection): Promise<void> {
  for (const name of BELL_TYPE_NAMES) {
    await db.execute('INSERT OR IGNORE INTO bell_types (name) VALUES (?)', [name])
  }
  for (const bell of DEFAULT_BELLS) {
    const typeId = await findBellTypeId(db, bell.type)
    if (typeId === undefined) continue
    await seedDefaultBell(db, typeId, bell.file, bell.duration)
  }
  for (const type of MELODY_BELL_TYPES) {
    const typeId = await findBellTypeId(db, type)
    if (typeId === undefined) continue
    for (const melody of BELL_MELODIES) {
      const path = builtInSoundPath(melody.file)
      if ((await builtInRowIds(db, typeId, path)).length > 0) continue
      await db.execute(
        'INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename) VALUES (?, ?, ?, ?, ?, ?, ?)',
        [typeId, 1, path, DEFAULT_BELL_VOLUME, MELODY_DURATION, 0, melody.name],
      )
    }
  }
}
