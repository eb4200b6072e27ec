import { describe, expect, it } from 'vitest'
import type { ScheduleTime } from '@/db'
import {
  autoFillTimes,
  emptyDay,
  findScheduleProblem,
  isCompleteTime,
  maskTime,
  minutesToTime,
  rowsToWrite,
  settleTime,
  timeToMinutes,
  timetableWeekday,
} from './hours'

type Times = [entry: string, teacher: string, exit: string] | [entry: string, exit: string]

/** A Monday table whose listed periods are active with the given times; `null` leaves a period inactive. */
function day(...periods: (Times | null)[]): ScheduleTime[] {
  const rows = emptyDay(0)
  periods.forEach((times, index) => {
    const row = rows[index]!
    if (times === null) return
    row.isActive = true
    if (times.length === 3) [row.entryTime, row.teacherTime, row.exitTime] = times
    else [row.entryTime, row.exitTime] = times
  })
  return rows
}

describe('time texts', () => {
  it.each([
    ['', 0],
    ['   ', 0],
    ['08:30', 510],
    [' 23:59 ', 1439],
    ['08', 480],
    ['08:', 480],
    ['ab:10', 10],
  ])('reads %j as %i minutes', (text, minutes) => {
    expect(timeToMinutes(text)).toBe(minutes)
  })

  it('writes minutes wrapped into one day in both directions', () => {
    expect([minutesToTime(510), minutesToTime(1440 + 30), minutesToTime(-10)]).toEqual(['08:30', '00:30', '23:50'])
  })

  it('numbers the web view weekday from Monday', () => {
    // 2026-12-20 is a Sunday, 2026-12-21 a Monday.
    expect(timetableWeekday(new Date(2026, 11, 20))).toBe(6)
    expect(timetableWeekday(new Date(2026, 11, 21))).toBe(0)
    expect(timetableWeekday(new Date(2026, 11, 26))).toBe(5)
  })

  it.each([
    ['0', '0'],
    ['08', '08'],
    ['083', '08:3'],
    ['0830', '08:30'],
    ['08:301', '08:30'],
    ['a0b8:3', '08:3'],
    ['', ''],
  ])('masks %j as %j', (typed, shown) => {
    expect(maskTime(typed)).toBe(shown)
  })

  it.each([
    ['8', '08:00'],
    ['08:3', '08:30'],
    ['83:0', '23:00'],
    ['25:30', '23:30'],
    ['12:75', '12:59'],
    ['', ''],
    [':', ''],
  ])('settles %j as %j when the field is left', (shown, settled) => {
    expect(settleTime(shown)).toBe(settled)
  })

  it.each([
    ['08:30', true],
    ['23:59', true],
    ['24:00', false],
    ['25:30', false],
    ['08:60', false],
    ['08:3', false],
  ])('takes %j as a complete time: %s', (text, complete) => {
    expect(isCompleteTime(text)).toBe(complete)
  })
})

describe('validation of a day', () => {
  it.each<[string, ScheduleTime[], boolean, ReturnType<typeof findScheduleProblem>]>([
    ['an empty day', emptyDay(0), false, null],
    ['a well-formed day', day(['08:30', '09:10'], ['09:20', '10:00']), false, null],
    ['a missing exit time', day(['08:30', '09:10'], ['09:20', '']), false, { key: 'all_bells_required', values: { row: 2 } }],
    [
      'a missing teacher time with teacher bells on',
      day(['08:30', '08:35', '09:10'], ['09:20', ' ', '10:00']),
      true,
      { key: 'all_bells_required', values: { row: 2 } },
    ],
    [
      'entry and exit at the same minute (order before duplicates)',
      day(['08:00', '08:00']),
      false,
      { key: 'invalid_bell_order', values: { row: 1 } },
    ],
    ['an exit before its entry', day(['09:10', '08:30']), false, { key: 'invalid_bell_order', values: { row: 1 } }],
    [
      'a teacher time not strictly inside its period',
      day(['08:30', '09:10', '09:10']),
      true,
      { key: 'invalid_bell_order', values: { row: 1 } },
    ],
    [
      'a period failing its times before a later period fails its order',
      day(['09:10', '08:30'], ['10:00', '']),
      false,
      { key: 'invalid_bell_order', values: { row: 1 } },
    ],
    [
      'the same entry time twice (sequence before duplicates)',
      day(['08:30', '09:10'], ['08:30', '09:20']),
      false,
      { key: 'entry_bell_sequence_order', values: { row1: 1, row2: 2 } },
    ],
    [
      'falling entries around an inactive period',
      day(['08:30', '09:10'], ['10:00', '10:40'], null, ['09:20', '09:50']),
      false,
      { key: 'entry_bell_sequence_order', values: { row1: 2, row2: 4 } },
    ],
    [
      'an exit time equal to the next entry time',
      day(['08:30', '09:10'], ['09:10', '09:50']),
      false,
      { key: 'duplicate_bell_time', values: { time: '09:10' } },
    ],
    [
      'a teacher time before its entry',
      day(['08:30', '08:35', '09:10'], ['09:20', '09:10', '10:00']),
      true,
      { key: 'invalid_bell_order', values: { row: 2 } },
    ],
    [
      'a teacher time equal to a later entry',
      day(['08:30', '09:20', '09:30'], ['09:20', '09:25', '10:00']),
      true,
      { key: 'duplicate_bell_time', values: { time: '09:20' } },
    ],
  ])('%s', (_name, rows, teacherBells, problem) => {
    expect(findScheduleProblem(rows, teacherBells)).toEqual(problem)
  })

  it('ignores teacher times and inactive periods while teacher bells are off', () => {
    const rows = day(['08:30', '07:00', '09:10'], ['09:20', '09:10', '10:00'])
    rows[5] = { ...rows[5]!, entryTime: '08:30', exitTime: '', teacherTime: 'xx' }
    expect(findScheduleProblem(rows, false)).toBeNull()
    expect(findScheduleProblem(rows, true)).toEqual({ key: 'invalid_bell_order', values: { row: 1 } })
  })
})

describe('auto-fill of a period', () => {
  function typedEntry(rows: ScheduleTime[], index: number, entry: string, active = true): ScheduleTime[] {
    rows[index] = { ...rows[index]!, isActive: active, entryTime: entry }
    return rows
  }

  it('spaces the exit from the first complete period while teacher bells are off', () => {
    const rows = typedEntry(day(['08:30', '09:10']), 1, '09:20')
    rows[1]!.teacherTime = '07:00'
    autoFillTimes(rows, 1, false)
    expect(rows[1]).toMatchObject({ entryTime: '09:20', teacherTime: '07:00', exitTime: '10:00' })
  })

  it('spaces the teacher and exit times while teacher bells are on', () => {
    const rows = typedEntry(day(['08:30', '08:35', '09:10']), 1, '09:20')
    autoFillTimes(rows, 1, true)
    expect(rows[1]).toMatchObject({ entryTime: '09:20', teacherTime: '09:25', exitTime: '10:00' })
  })

  it('wraps past midnight', () => {
    const rows = typedEntry(day(['08:00', '08:40']), 1, '23:50')
    autoFillTimes(rows, 1, false)
    expect(rows[1]!.exitTime).toBe('00:30')
  })

  it('takes the first complete active period, passing over inactive and incomplete ones', () => {
    const rows = day(['08:00', '09:00'], ['09:10', ''], ['10:00', '10:30'])
    rows[0]!.isActive = false
    typedEntry(rows, 4, '12:00')
    autoFillTimes(rows, 4, false)
    expect(rows[4]!.exitTime).toBe('12:30')
  })

  it('keeps the times of a period that is its own reference', () => {
    const rows = day(['08:30', '08:35', '09:10'])
    autoFillTimes(rows, 0, true)
    expect(rows[0]).toMatchObject({ entryTime: '08:30', teacherTime: '08:35', exitTime: '09:10' })
  })

  it.each<[string, ScheduleTime[], boolean]>([
    ['no complete active period', typedEntry(day(['08:30', '']), 1, '09:20'), false],
    ['an inactive edited period', typedEntry(day(['08:30', '09:10']), 1, '09:20', false), false],
    ['a blank entry', typedEntry(day(['08:30', '09:10']), 1, ' '), false],
    ['teacher bells on and no period with a teacher time', typedEntry(day(['08:30', '09:10']), 1, '09:20'), true],
  ])('changes nothing with %s', (_name, rows, teacherBells) => {
    const before = structuredClone(rows)
    autoFillTimes(rows, 1, teacherBells)
    expect(rows).toEqual(before)
  })
})

describe('rows to write', () => {
  it('turns off the music of the last active period only and sets the day when given', () => {
    const rows = day(['08:30', '09:10'], ['09:20', '10:00'], ['10:10', '10:50'], null)
    for (const row of rows) row.musicBroadcast = true
    const written = rowsToWrite(rows, 3)
    expect(written.map((r) => r.musicBroadcast).slice(0, 5)).toEqual([true, true, false, true, true])
    expect(written.every((r) => r.dayOfWeek === 3)).toBe(true)
    expect(rows[2]!.musicBroadcast).toBe(true)
    expect(rowsToWrite(rows).every((r) => r.dayOfWeek === 0)).toBe(true)
  })
})
