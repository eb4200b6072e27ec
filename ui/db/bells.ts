/**
 * The sounds of each bell kind: list, import, tune, activate and delete. The
 * native scheduler rings each timetable kind with its one active sound, so
 * every operation that touches `active` leaves one active row for its kind:
 * its statements run as one transaction, and the scheduler is asked to
 * reload after an import or a deletion has changed a kind's sound.
 */
import { saveBellFile } from '@/native/commands'
import { appDataDir, join } from '@/native/path'
import type { Statement } from '@/native/sql'
import type { Connection } from './database'
import { DEFAULT_BELL_VOLUME, MELODY_DURATION } from './catalogue'
import { ensureBellTables } from './schema'
import { refreshScheduler } from './refresh'
import { findBellTypeId } from './seed'
import { createUuid } from './sounds'
import { readFlag, type BellRecord, type BellTypeName, type Row } from './types'

/** Ceremony and silent sounds run for minutes; the others ring briefly. */
const LONG_BELL_DURATION = 120

function typeNotFound(name: string): Error {
  return new Error(`Bell type ${name} not found`)
}

async function requireBellTypeId(db: Connection, name: string): Promise<number> {
  const id = await findBellTypeId(db, name)
  if (id === undefined) throw typeNotFound(name)
  return id
}

function toBellRecord(row: Row): BellRecord {
  const record: BellRecord = {
    id: row.id as number,
    typeId: row.type_id as number,
    readonly: readFlag(row.readonly),
    filepath: row.filepath as string,
    volume: row.volume as number,
    duration: row.duration as number,
    active: readFlag(row.active),
  }
  const name = row.original_filename
  if (typeof name === 'string' && name !== '') record.originalFilename = name
  return record
}

/**
 * The sounds of one kind: the active one first, then the built-in sounds,
 * then the imported ones, each group oldest first. A built-in path appears
 * once even when interleaved seedings stored it twice.
 */
export async function getBellsByType(typeName: BellTypeName): Promise<BellRecord[]> {
  const db = await ensureBellTables()
  const rows = await db.select<Row[]>(
    `SELECT DISTINCT b.* FROM bells b JOIN bell_types bt ON b.type_id = bt.id WHERE bt.name = ?
      ORDER BY b.active DESC, b.readonly DESC, b.id ASC`,
    [typeName],
  )
  const builtInPaths = new Set<unknown>()
  const kept = rows.filter((row) => {
    if (!readFlag(row.readonly)) return true
    if (builtInPaths.has(row.filepath)) return false
    builtInPaths.add(row.filepath)
    return true
  })
  return kept.map(toBellRecord)
}

/** The picked file's name without a final audio extension; other extensions stay. */
function displayNameOf(sourcePath: string): string {
  const name = sourcePath.split(/[\\/]/).pop() ?? ''
  return name.replace(/\.(mp3|wav|ogg)$/i, '')
}

export function defaultDurationOf(typeName: string): number {
  return typeName === 'ceremony' || typeName === 'silent' ? LONG_BELL_DURATION : MELODY_DURATION
}

/**
 * Copies a sound file into the application-data folder and makes it the
 * kind's active sound at once, then asks the scheduler to reload. A missing
 * volume or duration (also null, which would break the scheduler's load)
 * takes the kind's default. When the rows cannot be written the copy is
 * removed again.
 */
export async function addBell(
  typeName: BellTypeName,
  sourcePath: string,
  volumeGiven?: number | null,
  durationGiven?: number | null,
): Promise<BellRecord> {
  const volume = volumeGiven ?? DEFAULT_BELL_VOLUME
  const duration = durationGiven ?? defaultDurationOf(typeName)
  const db = await ensureBellTables()
  const typeId = await requireBellTypeId(db, typeName)
  const displayName = displayNameOf(sourcePath)
  // The copy is always named .mp3: the audio element sniffs the content.
  const filename = `${createUuid()}.mp3`
  const filepath = await saveBellFile(sourcePath, filename)
  let id: number
  try {
    const [, inserted] = await db.transaction([
      { query: 'UPDATE bells SET active = 0 WHERE type_id = ?', values: [typeId] },
      {
        query: `INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename)
          VALUES (?, ?, ?, ?, ?, ?, ?)`,
        values: [typeId, 0, filepath, volume, duration, 1, displayName],
      },
    ])
    id = inserted!.lastInsertId as number
  } catch (error) {
    await removeCopy(filepath)
    throw error
  }
  await refreshScheduler()
  return {
    id,
    typeId,
    readonly: false,
    filepath,
    volume,
    duration,
    active: true,
    originalFilename: displayName,
  }
}

/**
 * Imports a file picked in the page's own file field, which gives its bytes
 * but no path: they are first written to a folder of their own under "temp"
 * in the application-data folder, under the file's own name (which the import
 * shows), so that two picks of the same name stay apart. That folder goes
 * again whether or not the import succeeded; a failure to remove it is
 * ignored.
 */
export async function addBellFromFile(
  typeName: BellTypeName,
  file: File,
  volume?: number | null,
  duration?: number | null,
): Promise<BellRecord> {
  const fs = await import('@/native/fs')
  let copyDir: string | null = null
  try {
    const dir = await join(await appDataDir(), 'temp', String(Date.now()))
    await fs.mkdir(dir, { recursive: true })
    copyDir = dir
    const copy = await join(dir, file.name)
    await fs.writeFile(copy, new Uint8Array(await file.arrayBuffer()))
    return await addBell(typeName, copy, volume, duration)
  } finally {
    if (copyDir !== null) await fs.remove(copyDir, { recursive: true }).catch(() => {})
  }
}

/**
 * Writes the given volume and duration unchanged (the bell card keeps the
 * ranges). A missing or null field is left alone: a NULL volume or duration
 * would make the scheduler's load of the whole timetable fail.
 */
export async function updateBell(id: number, volume?: number | null, duration?: number | null): Promise<void> {
  const db = await ensureBellTables()
  const statement = settingsStatement(id, volume, duration)
  if (statement) await db.execute(statement.query, statement.values)
}

/** The UPDATE of the given volume and duration, or null when both are missing. */
function settingsStatement(id: number, volume?: number | null, duration?: number | null): Statement | null {
  const columns: string[] = []
  const values: number[] = []
  if (volume !== undefined && volume !== null) {
    columns.push('volume = ?')
    values.push(volume)
  }
  if (duration !== undefined && duration !== null) {
    columns.push('duration = ?')
    values.push(duration)
  }
  if (columns.length === 0) return null
  return { query: `UPDATE bells SET ${columns.join(', ')} WHERE id = ?`, values: [...values, id] }
}

/**
 * Makes one sound the kind's only active sound; callers pass a bell of that
 * kind. The volume and duration given are written with it, in the same
 * transaction, as `updateBell` writes them.
 */
export async function setActiveBell(id: number, typeName: BellTypeName, volume?: number | null, duration?: number | null): Promise<void> {
  const db = await ensureBellTables()
  const typeId = await requireBellTypeId(db, typeName)
  const settings = settingsStatement(id, volume, duration)
  await db.transaction([
    { query: 'UPDATE bells SET active = 0 WHERE type_id = ?', values: [typeId] },
    { query: 'UPDATE bells SET active = 1 WHERE id = ?', values: [id] },
    ...(settings ? [settings] : []),
  ])
}

/** Removes an imported copy from the sounds folder; a failure is only logged. */
async function removeCopy(storedPath: string): Promise<void> {
  try {
    const fs = await import('@/native/fs')
    const fullPath = await join(await appDataDir(), storedPath)
    if (await fs.exists(fullPath)) {
      await fs.remove(fullPath)
    }
  } catch (error) {
    console.error('Error deleting file:', error)
  }
}

const FIRST_BUILT_IN = '(SELECT MIN(id) FROM bells WHERE type_id = ? AND readonly = 1)'

/**
 * Deletes an imported sound and its copy. Afterwards the kind rings with its
 * first built-in sound, whether or not the deleted one was active; answers
 * that sound's id, or null when the kind has no built-in sound (its flags
 * then stay as they were). The row goes and the flags move in one
 * transaction; the copy is removed only once that has been kept, and the
 * scheduler is asked to reload.
 */
export async function deleteBell(id: number): Promise<number | null> {
  const db = await ensureBellTables()
  const [bell] = await db.select<Row[]>('SELECT readonly, type_id, filepath FROM bells WHERE id = ?', [id])
  if (!bell) throw new Error('Bell not found')
  if (readFlag(bell.readonly)) throw new Error('Cannot delete readonly bell')
  const typeId = bell.type_id as number
  const [, , found] = await db.transaction([
    { query: 'DELETE FROM bells WHERE id = ? AND readonly = 0', values: [id] },
    {
      query: `UPDATE bells SET active = CASE WHEN id = ${FIRST_BUILT_IN} THEN 1 ELSE 0 END
        WHERE type_id = ? AND ${FIRST_BUILT_IN} IS NOT NULL`,
      values: [typeId, typeId, typeId],
    },
    { query: `SELECT ${FIRST_BUILT_IN} AS id`, values: [typeId] },
  ])
  const storedPath = bell.filepath
  if (typeof storedPath === 'string' && storedPath.startsWith('sounds/')) {
    await removeCopy(storedPath)
  }
  await refreshScheduler()
  const firstBuiltIn = found?.rows[0]?.id
  return typeof firstBuiltIn === 'number' ? firstBuiltIn : null
}
