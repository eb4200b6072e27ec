/**
 * The weekly timetable. A weekday always reads as twenty periods; a save or a
 * copy writes all its periods in one statement, so a failure changes nothing.
 * After each write the native scheduler is asked to reload, so that the
 * change rings from its next pass.
 */
import { refreshScheduler } from './refresh'
import { ensureScheduleTable } from './schema'
import { readFlag, readText, writeFlag, writeOptionalText, type Row, type ScheduleTime } from './types'

/** The lesson periods of every weekday, numbered from 1. */
export const PERIODS_PER_DAY = 20

export const WRITE_IN_PROGRESS_MESSAGE = 'Başka bir işlem devam ediyor, lütfen bekleyin.'

/**
 * True while a save or a copy runs; a second one is refused meanwhile. It is
 * tested before the table operation and set after it.
 */
export let scheduleWriteInProgress = false

const UPSERT_COLUMNS = 'day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast'
const VALUE_GROUP = '(?, ?, ?, ?, ?, ?, ?)'

/** A period with nothing entered, as a weekday without a stored row for it reads. */
export function emptyPeriod(dayOfWeek: number, rowNumber: number): ScheduleTime {
  return {
    dayOfWeek,
    rowNumber,
    isActive: false,
    entryTime: '',
    teacherTime: '',
    exitTime: '',
    musicBroadcast: false,
  }
}

function toScheduleTime(row: Row): ScheduleTime {
  return {
    id: row.id as number,
    dayOfWeek: row.day_of_week as number,
    rowNumber: row.row_number as number,
    isActive: readFlag(row.is_active),
    entryTime: readText(row.entry_time),
    teacherTime: readText(row.teacher_time),
    exitTime: readText(row.exit_time),
    musicBroadcast: readFlag(row.music_broadcast),
  }
}

/** The seven values of one period, written for `dayOfWeek` whatever the period's own day says. */
function periodValues(dayOfWeek: number, period: ScheduleTime): unknown[] {
  return [
    dayOfWeek,
    period.rowNumber,
    writeFlag(period.isActive),
    writeOptionalText(period.entryTime),
    writeOptionalText(period.teacherTime),
    writeOptionalText(period.exitTime),
    writeFlag(period.musicBroadcast),
  ]
}

function upsertStatement(groups: number): string {
  return `INSERT OR REPLACE INTO schedule_times (${UPSERT_COLUMNS}) VALUES ${Array(groups).fill(VALUE_GROUP).join(', ')}`
}

/** Periods 1 to 20 of a weekday; a period without a stored row reads empty and has no id. */
export async function getScheduleTimes(dayOfWeek: number): Promise<ScheduleTime[]> {
  const db = await ensureScheduleTable()
  const rows = await db.select<Row[]>('SELECT * FROM schedule_times WHERE day_of_week = ? ORDER BY row_number', [dayOfWeek])
  const stored = new Map<number, ScheduleTime>()
  for (const row of rows) {
    const period = toScheduleTime(row)
    stored.set(period.rowNumber, period)
  }
  return Array.from({ length: PERIODS_PER_DAY }, (_, index) => stored.get(index + 1) ?? emptyPeriod(dayOfWeek, index + 1))
}

/**
 * Writes the given periods of one weekday in one statement; periods missing
 * from the list stay as stored. An empty list writes nothing but still
 * refreshes the scheduler, as a copy to no days does.
 */
export async function saveScheduleTimes(dayOfWeek: number, periods: ScheduleTime[]): Promise<void> {
  if (scheduleWriteInProgress) throw new Error(WRITE_IN_PROGRESS_MESSAGE)
  const db = await ensureScheduleTable()
  scheduleWriteInProgress = true
  try {
    if (periods.length > 0) {
      try {
        await db.execute(
          upsertStatement(periods.length),
          periods.flatMap((period) => periodValues(dayOfWeek, period)),
        )
      } catch (error) {
        console.error('Kayıt hatası:', error)
        throw error
      }
    }
    await refreshScheduler()
  } finally {
    scheduleWriteInProgress = false
  }
}

/**
 * Writes the periods to every destination weekday in one statement. Without
 * a list the source weekday is copied as stored.
 */
export async function copyScheduleTimes(sourceDay: number, destinationDays: number[], periods?: ScheduleTime[]): Promise<void> {
  if (scheduleWriteInProgress) throw new Error(WRITE_IN_PROGRESS_MESSAGE)
  const db = await ensureScheduleTable()
  scheduleWriteInProgress = true
  try {
    try {
      const copied = periods ?? (await getScheduleTimes(sourceDay))
      const values = destinationDays.flatMap((day) => copied.flatMap((period) => periodValues(day, period)))
      const groups = destinationDays.length * copied.length
      if (groups > 0) {
        await db.execute(upsertStatement(groups), values)
      }
    } catch (error) {
      console.error('Kopyalama hatası:', error)
      throw error
    }
    await refreshScheduler()
  } finally {
    scheduleWriteInProgress = false
  }
}

export const CLEAR_TEACHER_TIMES = 'UPDATE schedule_times SET teacher_time = NULL'

/**
 * Empties every teacher time of every weekday. Switching teacher bells off
 * goes through `saveAppSettings` instead, which clears them in the same
 * transaction as the settings.
 */
export async function clearAllTeacherTimes(): Promise<void> {
  const db = await ensureScheduleTable()
  await db.execute(CLEAR_TEACHER_TIMES)
  await refreshScheduler()
}
