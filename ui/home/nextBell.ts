import type { ScheduleTime } from '@/db'

export type TodayBellType = 'entry' | 'teacher' | 'exit'

/** One bell of the day as the home page counts towards it. */
export interface TodayBell {
  /** The stored "HH:MM" text, unchanged. */
  time: string
  /** 0 to 1439. */
  minutesSinceMidnight: number
  /** The lesson period, 1 to 20. */
  rowNumber: number
  bellType: TodayBellType
}

const BELL_TIME_PATTERN = /^(\d{2}):(\d{2})$/

/** Minutes since midnight of an "HH:MM" text, or null for anything else. */
export function parseBellTime(text: string): number | null {
  const match = BELL_TIME_PATTERN.exec(text)
  if (!match) return null
  const hours = Number(match[1])
  const minutes = Number(match[2])
  if (hours > 23 || minutes > 59) return null
  return hours * 60 + minutes
}

/**
 * Today's weekday in the timetable's numbering (Monday 0 … Sunday 6); the
 * web view counts from Sunday = 0.
 */
export function getTodayIndex(now: Date = new Date()): number {
  const day = now.getDay()
  return day === 0 ? 6 : day - 1
}

/**
 * The day's bells in ascending time. The sort is stable, so bells of one
 * minute keep period order and, within a period, entry, teacher, exit.
 */
export function buildTodayBells(rows: readonly ScheduleTime[], teacherBellsOn: boolean): TodayBell[] {
  const bells: TodayBell[] = []
  const add = (time: string, rowNumber: number, bellType: TodayBellType): void => {
    const minutesSinceMidnight = parseBellTime(time)
    if (minutesSinceMidnight !== null) bells.push({ time, minutesSinceMidnight, rowNumber, bellType })
  }
  for (const row of rows) {
    if (!row.isActive) continue
    add(row.entryTime, row.rowNumber, 'entry')
    if (teacherBellsOn && row.teacherTime !== '') add(row.teacherTime, row.rowNumber, 'teacher')
    add(row.exitTime, row.rowNumber, 'exit')
  }
  return bells.sort((a, b) => a.minutesSinceMidnight - b.minutesSinceMidnight)
}

/** Seconds since local midnight. */
export function secondsSinceMidnight(now: Date): number {
  return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds()
}

/**
 * The first bell still ahead. A bell stops being ahead at the first second
 * of its own minute.
 */
export function findNextBell(bells: readonly TodayBell[], nowSeconds: number): TodayBell | null {
  return bells.find((bell) => bell.minutesSinceMidnight * 60 > nowSeconds) ?? null
}

const twoDigits = (value: number): string => String(value).padStart(2, '0')

/** "MM:SS", or "HH:MM:SS" from an hour on. */
export function formatRemaining(seconds: number): string {
  const hours = Math.floor(seconds / 3600)
  const minutes = Math.floor((seconds % 3600) / 60)
  const rest = seconds % 60
  const parts = hours > 0 ? [hours, minutes, rest] : [minutes, rest]
  return parts.map(twoDigits).join(':')
}
