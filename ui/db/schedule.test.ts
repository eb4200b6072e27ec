import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { ScheduleTime } from './types'
import { until } from '@/test-utils/settle'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

const BUSY = 'Başka bir işlem devam ediyor, lütfen bekleyin.'

function period(rowNumber: number, changes: Partial<ScheduleTime> = {}): ScheduleTime {
  return {
    dayOfWeek: 0,
    rowNumber,
    isActive: true,
    entryTime: `${String(7 + rowNumber).padStart(2, '0')}:30`,
    teacherTime: '',
    exitTime: `${String(7 + rowNumber).padStart(2, '0')}:10`,
    musicBroadcast: false,
    ...changes,
  }
}

const twenty = (changes: Partial<ScheduleTime> = {}) => Array.from({ length: 20 }, (_, i) => period(i + 1, changes))

function storedRows(day?: number): Record<string, unknown>[] {
  const direct = nativeFakes().openDirect()
  const sql = 'SELECT * FROM schedule_times' + (day === undefined ? '' : ' WHERE day_of_week = ?') + ' ORDER BY day_of_week, row_number'
  return (day === undefined ? direct.prepare(sql).all() : direct.prepare(sql).all(day)) as Record<string, unknown>[]
}

const writes = () => nativeFakes().statements.filter((s) => /^(INSERT|UPDATE)/.test(s.sql))

/** Makes `refresh_schedule` wait until the returned function is called. */
function holdRefresh(): () => void {
  let release = () => {}
  nativeFakes().onCommand('refresh_schedule', () => new Promise((resolve) => (release = () => resolve('ok'))))
  return () => release()
}

describe('getScheduleTimes', () => {
  it('answers twenty empty periods without ids for a day never written', async () => {
    const db = await loadDb()
    const times = await db.getScheduleTimes(3)
    expect(times).toEqual(
      Array.from({ length: 20 }, (_, i) => ({
        dayOfWeek: 3,
        rowNumber: i + 1,
        isActive: false,
        entryTime: '',
        teacherTime: '',
        exitTime: '',
        musicBroadcast: false,
      })),
    )
  })

  it('answers five stored periods with their ids, then fifteen empty ones, leaving out numbers beyond 20', async () => {
    const db = await loadDb()
    await db.ensureScheduleTable()
    const direct = nativeFakes().openDirect()
    const insert = direct.prepare(
      'INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast) VALUES (2, ?, 1, ?, NULL, ?, ?)',
    )
    for (const n of [5, 3, 1, 2, 4, 21]) insert.run(n, `0${n}:00`, `0${n}:40`, n === 2 ? 1 : 0)
    const times = await db.getScheduleTimes(2)
    expect(times).toHaveLength(20)
    expect(times.map((t) => t.rowNumber)).toEqual(Array.from({ length: 20 }, (_, i) => i + 1))
    expect(times.slice(0, 5).map((t) => t.id)).toEqual([3, 4, 2, 5, 1])
    expect(times[1]).toEqual({
      id: 4,
      dayOfWeek: 2,
      rowNumber: 2,
      isActive: true,
      entryTime: '02:00',
      teacherTime: '',
      exitTime: '02:40',
      musicBroadcast: true,
    })
    expect(times.slice(5).every((t) => t.id === undefined && !t.isActive && t.entryTime === '')).toBe(true)
  })
})

describe('saveScheduleTimes', () => {
  it('writes twenty periods for the given day in one statement, replacing the earlier rows, then refreshes', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(0, twenty())
    const firstIds = storedRows(0).map((r) => r.id)
    const rows = twenty({ dayOfWeek: 4, exitTime: '' })
    rows[2] = period(3, { isActive: false, teacherTime: '10:25', musicBroadcast: true })
    await db.saveScheduleTimes(0, rows)
    const stored = storedRows()
    expect(stored).toHaveLength(20)
    expect(stored.every((r) => r.day_of_week === 0 && r.exit_time === (r.row_number === 3 ? '10:10' : null))).toBe(true)
    expect(stored.filter((r) => firstIds.includes(r.id))).toEqual([])
    expect(stored[2]).toMatchObject({ is_active: 0, teacher_time: '10:25', music_broadcast: 1, entry_time: '10:30' })
    expect(stored[0]).toMatchObject({ is_active: 1, teacher_time: null })
    const upserts = writes().filter((s) => s.sql.startsWith('INSERT OR REPLACE'))
    expect(upserts).toHaveLength(2)
    expect(upserts[1]!.values).toHaveLength(140)
    expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([
      { cmd: 'refresh_schedule', args: {} },
      { cmd: 'refresh_schedule', args: {} },
    ])
  })

  it('leaves periods missing from the list as stored', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(1, twenty())
    await db.saveScheduleTimes(1, [period(4, { entryTime: '11:11' })])
    const times = await db.getScheduleTimes(1)
    expect(times.map((t) => t.entryTime).slice(2, 5)).toEqual(['10:30', '11:11', '12:30'])
  })

  it('refuses a save or a copy while another write runs, writing nothing, and accepts one afterwards', async () => {
    const db = await loadDb()
    await db.ensureScheduleTable()
    const release = holdRefresh()
    const running = db.saveScheduleTimes(0, twenty())
    await until(() => nativeFakes().invokesOf('refresh_schedule').length === 1)
    expect(db.scheduleWriteInProgress).toBe(true)
    await expect(db.saveScheduleTimes(1, twenty())).rejects.toThrow(BUSY)
    await expect(db.copyScheduleTimes(0, [2, 3])).rejects.toThrow(BUSY)
    expect(writes()).toHaveLength(1)
    release()
    await running
    expect(db.scheduleWriteInProgress).toBe(false)
    nativeFakes().onCommand('refresh_schedule', () => 'ok')
    await db.saveScheduleTimes(1, twenty())
    expect(storedRows().map((r) => r.day_of_week)).toEqual([...Array(20).fill(0), ...Array(20).fill(1)])
  })

  it('logs a refused statement, fails with its error, skips the refresh and clears the flag', async () => {
    const db = await loadDb()
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const broken = twenty()
    broken[7] = { ...period(8), rowNumber: undefined as unknown as number }
    await expect(db.saveScheduleTimes(0, broken)).rejects.toMatch(/NOT NULL constraint failed: schedule_times.row_number/)
    expect(consoleError).toHaveBeenCalledWith('Kayıt hatası:', expect.stringMatching(/NOT NULL/))
    expect(storedRows()).toEqual([])
    expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([])
    await expect(db.saveScheduleTimes(0, twenty())).resolves.toBeUndefined()
  })

  it('succeeds with one console line when the refresh fails', async () => {
    const db = await loadDb()
    nativeFakes().onCommand('refresh_schedule', () => {
      throw new Error('Zamanlama yükleme hatası: database is locked')
    })
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(db.saveScheduleTimes(0, twenty())).resolves.toBeUndefined()
    expect(consoleError).toHaveBeenCalledTimes(1)
    expect(consoleError.mock.calls[0]).toEqual([expect.any(String), 'Zamanlama yükleme hatası: database is locked'])
    expect(storedRows()).toHaveLength(20)
    expect(db.scheduleWriteInProgress).toBe(false)
  })

  it('writes nothing for an empty list but still refreshes', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(0, [])
    expect(writes()).toEqual([])
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
  })
})

describe('copyScheduleTimes', () => {
  it('binds 840 values in one statement for twenty periods to six days', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(0, twenty())
    const before = writes().length
    await db.copyScheduleTimes(0, [1, 2, 3, 4, 5, 6], twenty({ dayOfWeek: 0, musicBroadcast: true }))
    const copied = writes().slice(before)
    expect(copied).toHaveLength(1)
    expect(copied[0]!.values).toHaveLength(840)
    const stored = storedRows()
    expect(stored).toHaveLength(140)
    expect(stored.filter((r) => r.day_of_week === 6).map((r) => [r.row_number, r.music_broadcast, r.exit_time])).toEqual(
      Array.from({ length: 20 }, (_, i) => [i + 1, 1, `${String(8 + i).padStart(2, '0')}:10`]),
    )
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(2)
  })

  it('runs no write for no destination days but still refreshes', async () => {
    const db = await loadDb()
    await db.copyScheduleTimes(0, [], twenty())
    expect(writes()).toEqual([])
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
  })

  it('copies the source day as stored when no rows are given; a day never written copies as twenty empty periods', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(2, twenty())
    await db.saveScheduleTimes(4, twenty())
    await db.copyScheduleTimes(2, [3])
    expect((await db.getScheduleTimes(3)).map((t) => t.entryTime)).toEqual((await db.getScheduleTimes(2)).map((t) => t.entryTime))
    await db.copyScheduleTimes(5, [4])
    const cleared = storedRows(4)
    expect(cleared).toHaveLength(20)
    expect(cleared.every((r) => r.is_active === 0 && r.entry_time === null && r.exit_time === null)).toBe(true)
  })

  it('logs a refused copy with its own text and fails with the error', async () => {
    const db = await loadDb()
    await db.ensureScheduleTable()
    nativeFakes().failStatement('INSERT OR REPLACE', 'database is locked')
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(db.copyScheduleTimes(0, [1], twenty())).rejects.toBe('database is locked')
    expect(consoleError).toHaveBeenCalledWith('Kopyalama hatası:', 'database is locked')
    expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([])
    expect(db.scheduleWriteInProgress).toBe(false)
  })
})

describe('clearAllTeacherTimes', () => {
  it('empties every teacher time of every day, keeps the other times, refreshes, and ignores the write flag', async () => {
    const db = await loadDb()
    await db.saveScheduleTimes(0, twenty({ teacherTime: '09:25' }))
    await db.copyScheduleTimes(0, [6])
    const release = holdRefresh()
    const running = db.saveScheduleTimes(1, twenty({ teacherTime: '09:25' }))
    await until(() => db.scheduleWriteInProgress && nativeFakes().invokesOf('refresh_schedule').length === 3)
    nativeFakes().onCommand('refresh_schedule', () => 'ok')
    await db.clearAllTeacherTimes()
    release()
    await running
    const stored = storedRows()
    expect(stored).toHaveLength(60)
    expect(stored.every((r) => r.teacher_time === null && r.entry_time !== null && r.exit_time !== null)).toBe(true)
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(4)
  })
})
