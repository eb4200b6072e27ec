/**
 * The rules of the weekly timetable editor, kept apart from the page so that
 * they read (and are tested) as plain functions over a day's twenty periods.
 */
import type { MessageKey } from '@/i18n'
import { PERIODS_PER_DAY, emptyPeriod, type ScheduleTime } from '@/db'

const MINUTES_PER_DAY = 24 * 60

/** The weekday keys in `dayOfWeek` order, 0 = Monday. */
export const WEEKDAY_KEYS = [
  'monday',
  'tuesday',
  'wednesday',
  'thursday',
  'friday',
  'saturday',
  'sunday',
] as const satisfies readonly MessageKey[]

/** The web view's weekday (0 = Sunday) as the timetable numbers it (0 = Monday). */
export function timetableWeekday(date: Date): number {
  const day = date.getDay()
  return day === 0 ? 6 : day - 1
}

export function emptyDay(dayOfWeek: number): ScheduleTime[] {
  return Array.from({ length: PERIODS_PER_DAY }, (_, index) => emptyPeriod(dayOfWeek, index + 1))
}

export function isBlank(text: string): boolean {
  return text.trim() === ''
}

/**
 * A time text as minutes since midnight. Blank text is 0, and so is a missing
 * or unreadable part, so a half-typed time still compares instead of failing.
 */
export function timeToMinutes(text: string): number {
  if (isBlank(text)) return 0
  const [hours, minutes] = text.trim().split(':')
  return readNumber(hours) * 60 + readNumber(minutes)
}

function readNumber(part: string | undefined): number {
  const value = Number.parseInt(part ?? '', 10)
  return Number.isNaN(value) ? 0 : value
}

/** Minutes as "HH:MM", wrapped into one day in both directions. */
export function minutesToTime(minutes: number): string {
  const wrapped = ((minutes % MINUTES_PER_DAY) + MINUTES_PER_DAY) % MINUTES_PER_DAY
  const hours = Math.floor(wrapped / 60)
  return `${pad(hours)}:${pad(wrapped % 60)}`
}

function pad(value: number): string {
  return String(value).padStart(2, '0')
}

/** The index of the last active period, or -1 when none is active. */
export function lastActiveIndex(rows: readonly ScheduleTime[]): number {
  for (let index = rows.length - 1; index >= 0; index--) {
    if (rows[index]?.isActive) return index
  }
  return -1
}

/** Why a day's table cannot be written: a message key and its placeholder values. */
export interface ScheduleProblem {
  key: MessageKey
  values: Record<string, string | number>
}

/**
 * The first thing wrong with a day's table, checked in a fixed order so that
 * the user always sees the most basic mistake first; null when the table can
 * be written. Inactive periods are never checked, and teacher times count
 * only while teacher bells are on.
 */
export function findScheduleProblem(rows: readonly ScheduleTime[], teacherBells: boolean): ScheduleProblem | null {
  const active = rows.map((period, index) => ({ period, row: index + 1 })).filter(({ period }) => period.isActive)

  for (const { period, row } of active) {
    const required = teacherBells ? [period.entryTime, period.teacherTime, period.exitTime] : [period.entryTime, period.exitTime]
    if (required.some(isBlank)) return { key: 'all_bells_required', values: { row } }

    const entry = timeToMinutes(period.entryTime)
    const exit = timeToMinutes(period.exitTime)
    const teacher = timeToMinutes(period.teacherTime)
    const ordered = teacherBells ? entry < teacher && teacher < exit : entry < exit
    if (!ordered) return { key: 'invalid_bell_order', values: { row } }
  }

  const withEntry = active.filter(({ period }) => !isBlank(period.entryTime))
  for (let index = 1; index < withEntry.length; index++) {
    const earlier = withEntry[index - 1]!
    const later = withEntry[index]!
    if (timeToMinutes(earlier.period.entryTime) >= timeToMinutes(later.period.entryTime)) {
      return { key: 'entry_bell_sequence_order', values: { row1: earlier.row, row2: later.row } }
    }
  }

  // Two bells at the same minute would ring as one, so every time of the day
  // must be distinct; the texts are compared as they are written.
  const seen = new Set<string>()
  for (const { period } of active) {
    const times = teacherBells ? [period.entryTime, period.exitTime, period.teacherTime] : [period.entryTime, period.exitTime]
    for (const time of times) {
      if (isBlank(time)) continue
      if (seen.has(time)) return { key: 'duplicate_bell_time', values: { time } }
      seen.add(time)
    }
  }
  return null
}

/**
 * Fills the teacher and exit times of the period at `index` from its entry
 * time, with the spacing of the first complete active period. Nothing changes
 * when the entry is blank, no period is complete or the period is inactive.
 */
export function autoFillTimes(rows: ScheduleTime[], index: number, teacherBells: boolean): void {
  const edited = rows[index]
  if (!edited || isBlank(edited.entryTime)) return

  const reference = rows.find(
    (period) =>
      period.isActive && !isBlank(period.entryTime) && !isBlank(period.exitTime) && (!teacherBells || !isBlank(period.teacherTime)),
  )
  if (!reference) return

  // Both offsets are read before anything is written, so a period that is its
  // own reference keeps its teacher and exit times.
  const exitOffset = timeToMinutes(reference.exitTime) - timeToMinutes(reference.entryTime)
  const teacherOffset = teacherBells ? timeToMinutes(reference.entryTime) - timeToMinutes(reference.teacherTime) : 0
  if (!edited.isActive) return

  const entry = timeToMinutes(edited.entryTime)
  edited.entryTime = minutesToTime(entry)
  if (teacherBells) edited.teacherTime = minutesToTime(entry - teacherOffset)
  edited.exitTime = minutesToTime(entry + exitOffset)
}

/**
 * The rows a copy writes: the table as shown, with the music flag of the last
 * active period off, because break music never follows the day's last bell.
 */
export function rowsToWrite(rows: readonly ScheduleTime[], dayOfWeek?: number): ScheduleTime[] {
  const last = lastActiveIndex(rows)
  return rows.map((period, index) => ({
    ...period,
    ...(dayOfWeek === undefined ? {} : { dayOfWeek }),
    musicBroadcast: index === last ? false : period.musicBroadcast,
  }))
}

/** Empties the times and the music flag of every inactive period, in place. */
export function clearInactivePeriods(rows: ScheduleTime[]): void {
  for (const period of rows) {
    if (period.isActive) continue
    period.entryTime = ''
    period.teacherTime = ''
    period.exitTime = ''
    period.musicBroadcast = false
  }
}

/** The digits of a time text, at most four, with ":" after the hours once minutes begin. */
export function maskTime(text: string): string {
  const digits = text.replace(/\D/g, '').slice(0, 4)
  return digits.length > 2 ? `${digits.slice(0, 2)}:${digits.slice(2)}` : digits
}

/** True for "HH:MM" with hours up to 23 and minutes up to 59. */
export function isCompleteTime(text: string): boolean {
  const match = /^(\d{2}):(\d{2})$/.exec(text)
  return match !== null && Number(match[1]) <= 23 && Number(match[2]) <= 59
}

/**
 * What a field holds once it is left: the digits read as hours and minutes
 * ("8" is 08:00, "08:3" is 08:30) and clamped into the day; empty text when
 * there are no digits.
 */
export function settleTime(text: string): string {
  const digits = text.replace(/\D/g, '').slice(0, 4)
  if (digits === '') return ''
  const hours = Math.min(Number(digits.slice(0, 2).padStart(2, '0')), 23)
  const minutes = Math.min(Number(digits.slice(2, 4).padEnd(2, '0')), 59)
  return `${pad(hours)}:${pad(minutes)}`
}
