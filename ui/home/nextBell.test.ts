import { describe, expect, it } from 'vitest'
import type { ScheduleTime } from '@/db'
import { buildTodayBells, findNextBell, formatRemaining, getTodayIndex, parseBellTime } from './nextBell'

function period(rowNumber: number, times: Partial<ScheduleTime>): ScheduleTime {
  return {
    dayOfWeek: 0,
    rowNumber,
    isActive: true,
    entryTime: '',
    teacherTime: '',
    exitTime: '',
    musicBroadcast: false,
    ...times,
  }
}

describe('parseBellTime', () => {
  it.each([
    ['00:00', 0],
    ['08:30', 510],
    ['23:59', 1439],
    ['8:30', null],
    ['08:3', null],
    ['24:00', null],
    ['12:60', null],
    ['', null],
    [' 08:30', null],
    ['08:30:00', null],
    ['ab:cd', null],
  ])('%j gives %j', (text, minutes) => {
    expect(parseBellTime(text)).toBe(minutes)
  })
})

describe('getTodayIndex', () => {
  // 20 December 2026 is a Sunday.
  it.each([
    [20, 6],
    [21, 0],
    [22, 1],
    [26, 5],
  ])('maps the 2026-12-%i to weekday %i', (date, index) => {
    expect(getTodayIndex(new Date(2026, 11, date, 12, 0, 0))).toBe(index)
  })
})

describe('buildTodayBells', () => {
  const rows = [
    period(1, { entryTime: '08:30', teacherTime: '08:25', exitTime: '09:10' }),
    period(2, { entryTime: '09:20', exitTime: '10:00', isActive: false }),
    period(3, { entryTime: '8:30', exitTime: '24:00' }),
    period(4, { entryTime: '09:10', teacherTime: '12:60', exitTime: '09:50' }),
  ]

  it('counts teacher bells only while they are on and skips inactive periods and malformed times', () => {
    expect(buildTodayBells(rows, false).map((bell) => [bell.time, bell.rowNumber, bell.bellType])).toEqual([
      ['08:30', 1, 'entry'],
      ['09:10', 1, 'exit'],
      ['09:10', 4, 'entry'],
      ['09:50', 4, 'exit'],
    ])
    expect(buildTodayBells(rows, true).map((bell) => [bell.time, bell.bellType])).toEqual([
      ['08:25', 'teacher'],
      ['08:30', 'entry'],
      ['09:10', 'exit'],
      ['09:10', 'entry'],
      ['09:50', 'exit'],
    ])
  })

  it('keeps the order of addition for bells of one minute', () => {
    const sameMinute = [period(5, { entryTime: '10:00', teacherTime: '10:00', exitTime: '10:00' }), period(6, { entryTime: '10:00' })]
    expect(buildTodayBells(sameMinute, true).map((bell) => `${bell.rowNumber}${bell.bellType}`)).toEqual([
      '5entry',
      '5teacher',
      '5exit',
      '6entry',
    ])
  })
})

describe('findNextBell', () => {
  const bells = buildTodayBells([period(1, { entryTime: '10:30', exitTime: '11:10' })], false)

  it.each([
    ['one second before a bell', 10 * 3600 + 29 * 60 + 59, '10:30'],
    ['at the first second of its minute', 10 * 3600 + 30 * 60, '11:10'],
    ['after the last bell', 11 * 3600 + 10 * 60, null],
  ])('%s', (_, now, time) => {
    expect(findNextBell(bells, now)?.time ?? null).toBe(time)
  })

  it('finds nothing on a day without bells', () => {
    expect(findNextBell([], 0)).toBeNull()
  })
})

describe('formatRemaining', () => {
  it.each([
    [1, '00:01'],
    [59, '00:59'],
    [3599, '59:59'],
    [3600, '01:00:00'],
    [3725, '01:02:05'],
    [86399, '23:59:59'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatRemaining(seconds)).toBe(text)
  })
})
