/**
 * The sounds of each bell kind: list, import, tune, activate and delete. The
 * native scheduler rings each timetable kind with its one active sound, so
 * every operation that touches `active` leaves one active row for its kind.
 */
import { invoke } from '@/native/core'
import { appDataDir, join } from '@/native/path'
import type { Connection } from './database'
import { DEFAULT_BELL_VOLUME, MELODY_DURATION } from './catalogue'
import { ensureBellTables } from './schema'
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
 * kind's active sound at once. The scheduler takes it up at its next refresh.
 * A missing volume or duration (also null, which would break the scheduler's
 * load) takes the kind's default.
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
  const filepath = await invoke<string>('save_bell_file', { sourcePath, filename })
  await db.execute('UPDATE bells SET active = 0 WHERE type_id = ?', [typeId])
  const inserted = await db.execute(
    `INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename)
      VALUES (?, ?, ?, ?, ?, ?, ?)`,
    [typeId, 0, filepath, volume, duration, 1, displayName],
  )
  return {
    id: inserted.lastInsertId as number,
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
 * Writes the given volume and duration unchanged (the bell card keeps the
 * ranges). A missing or null field is left alone: a NULL volume or duration
 * would make the scheduler's load of the whole timetable fail.
 */
export async function updateBell(id: number, volume?: number | null, duration?: number | null): Promise<void> {
  const db = await ensureBellTables()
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
  if (columns.length === 0) return
  await db.execute(`UPDATE bells SET ${columns.join(', ')} WHERE id = ?`, [...values, id])
}

/** Makes one sound the kind's only active sound; callers pass a bell of that kind. */
export async function setActiveBell(id: number, typeName: BellTypeName): Promise<void> {
  const db = await ensureBellTables()
  const typeId = await requireBellTypeId(db, typeName)
  await db.execute('UPDATE bells SET active = 0 WHERE type_id = ?', [typeId])
  await db.execute('UPDATE bells SET active = 1 WHERE id = ?', [id])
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

/**
 * Deletes an imported sound and its copy. Afterwards the kind rings with its
 * first built-in sound, whether or not the deleted one was active; answers
 * that sound's id, or null when the kind has no built-in sound.
 */
export async function deleteBell(id: number): Promise<number | null> {
  const db = await ensureBellTables()
  const [bell] = await db.select<Row[]>('SELECT readonly, type_id FROM bells WHERE id = ?', [id])
  if (!bell) throw new Error('Bell not found')
  if (readFlag(bell.readonly)) throw new Error('Cannot delete readonly bell')
  const typeId = bell.type_id as number
  const [file] = await db.select<Row[]>('SELECT filepath FROM bells WHERE id = ?', [id])
  const storedPath = file?.filepath
  if (typeof storedPath === 'string' && storedPath.startsWith('sounds/')) {
    await removeCopy(storedPath)
  }
  await db.execute('DELETE FROM bells WHERE id = ?', [id])
  const [firstBuiltIn] = await db.select<{ id: number }[]>(
    'SELECT id FROM bells WHERE type_id = ? AND readonly = 1 ORDER BY id ASC LIMIT 1',
    [typeId],
  )
  if (!firstBuiltIn) return null
  await db.execute('UPDATE bells SET active = 0 WHERE type_id = ?', [typeId])
  await db.execute('UPDATE bells SET active = 1 WHERE id = ?', [firstBuiltIn.id])
  return firstBuiltIn.id
}
