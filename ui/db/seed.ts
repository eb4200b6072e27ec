/**
 * Fills `bell_types` and `bells` from the built-in catalogue. It runs at the
 * first bell operation of every run and is safe to repeat: it never adds a
 * second built-in row with the same kind and path, never activates a default
 * while its kind already rings with another sound, puts back a built-in row
 * that has gone, and removes the duplicate defaults that two interleaved
 * first runs can leave behind.
 *
 * Every step is one statement whose condition is read inside it, and all of
 * them run as one transaction: a failure keeps nothing, and no other write
 * can come between a check and the change that depends on it.
 */
import type { Connection } from './database'
import type { Statement } from '@/native/sql'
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

const TYPE_ID = '(SELECT id FROM bell_types WHERE name = ?)'
/** The kind's first built-in row with the path: the one a default keeps. */
const FIRST_BUILT_IN = `(SELECT MIN(id) FROM bells WHERE type_id = ${TYPE_ID} AND filepath = ? AND readonly = 1)`

/** Inserts the built-in row unless the kind has one with that path; nothing when the kind is missing. */
function insertBuiltIn(type: string, path: string, duration: number, name: string | null): Statement {
  return {
    query: `INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename)
      SELECT bt.id, 1, ?, ?, ?, 0, ? FROM bell_types bt WHERE bt.name = ?
        AND NOT EXISTS (SELECT 1 FROM bells b WHERE b.type_id = bt.id AND b.filepath = ? AND b.readonly = 1)`,
    values: [path, DEFAULT_BELL_VOLUME, duration, name, type, path],
  }
}

function defaultBellStatements(type: string, file: string, duration: number): Statement[] {
  const path = builtInSoundPath(file)
  return [
    insertBuiltIn(type, path, duration, null),
    {
      query: `DELETE FROM bells WHERE type_id = ${TYPE_ID} AND filepath = ? AND readonly = 1 AND id > ${FIRST_BUILT_IN}`,
      values: [type, path, type, path],
    },
    // After the duplicates went, so that a kind whose active copy was one of
    // them rings with the copy that stays.
    {
      query: `UPDATE bells SET active = 1 WHERE id = ${FIRST_BUILT_IN}
        AND NOT EXISTS (SELECT 1 FROM bells WHERE type_id = ${TYPE_ID} AND active = 1)`,
      values: [type, path, type],
    },
  ]
}

/** The seeding's statements, in the order they run. */
export function seedStatements(): Statement[] {
  return [
    ...BELL_TYPE_NAMES.map((name) => ({ query: 'INSERT OR IGNORE INTO bell_types (name) VALUES (?)', values: [name] })),
    ...DEFAULT_BELLS.flatMap((bell) => defaultBellStatements(bell.type, bell.file, bell.duration)),
    ...MELODY_BELL_TYPES.flatMap((type) =>
      BELL_MELODIES.map((melody) => insertBuiltIn(type, builtInSoundPath(melody.file), MELODY_DURATION, melody.name)),
    ),
  ]
}

export async function seedBells(db: Connection): Promise<void> {
  await db.transaction(seedStatements())
}
