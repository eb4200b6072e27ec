import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { ScheduleTime } from '@/db'
import type { UseNextBell } from './useNextBell'
import { institutionSettings } from '@/test-utils/fixtures'
import { CLOCK_TICK_LATE_MS } from './useClockTick'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./useNextBell')
}, 60_000)

const SUNDAY = 6
const MONDAY = 0

const institution = institutionSettings()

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

let wrapper: VueWrapper | null = null

/** A page using the composable; `state` is the last mounted page's. */
let state: UseNextBell | null = null
// The composable of the current run: each test evaluates the modules afresh.
let useNextBellOfRun: (() => UseNextBell) | null = null
const Page = defineComponent({
  setup() {
    state = useNextBellOfRun!()
    return () => null
  },
})

async function mountPage(): Promise<VueWrapper> {
  useNextBellOfRun = (await import('./useNextBell')).useNextBell
  return mount(Page)
}

/** Shows the page on a fresh run over the database as it stands. */
async function showPage(): Promise<UseNextBell> {
  wrapper = await mountPage()
  await flushPromises()
  return state!
}

async function database(teacherBellEnabled = false) {
  const db = await startRun(() => import('@/db'))
  await db.saveAppSettings({ ...institution, teacherBellEnabled })
  return db
}

function shown(state: UseNextBell) {
  return {
    time: state.nextBellTime.value,
    type: state.nextBellType.value,
    row: state.nextBellRow.value,
    remaining: state.remainingSeconds.value,
  }
}

const NOTHING = { time: null, type: null, row: null, remaining: null }

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('useNextBell', () => {
  // 20 December 2026 is a Sunday, the 21st a Monday.
  it.each([
    ['Sunday', new Date(2026, 11, 20, 7, 0, 0), '09:00'],
    ['Monday', new Date(2026, 11, 21, 7, 0, 0), '08:00'],
  ])('reads the web view’s %s from its own weekday of the timetable', async (_, now, expected) => {
    const db = await database()
    await db.saveScheduleTimes(MONDAY, [period(1, { entryTime: '08:00' })])
    await db.saveScheduleTimes(SUNDAY, [period(1, { entryTime: '09:00' })])
    vi.setSystemTime(now)
    expect((await showPage()).nextBellTime.value).toBe(expected)
  })

  it('counts down once a second and moves on at the first second of the bell’s minute', async () => {
    const db = await database()
    await db.saveScheduleTimes(SUNDAY, [period(3, { entryTime: '10:30', exitTime: '11:10' })])
    vi.setSystemTime(new Date(2026, 11, 20, 10, 29, 58, CLOCK_TICK_LATE_MS))
    const state = await showPage()
    expect(shown(state)).toEqual({ time: '10:30', type: 'entry', row: 3, remaining: 2 })

    // Between ticks the values stay as they are.
    vi.advanceTimersByTime(999)
    expect(state.remainingSeconds.value).toBe(2)
    vi.advanceTimersByTime(1)
    expect(state.remainingSeconds.value).toBe(1)
    expect(state.formatRemaining(state.remainingSeconds.value!)).toBe('00:01')

    vi.advanceTimersByTime(1000)
    expect(shown(state)).toEqual({ time: '11:10', type: 'exit', row: 3, remaining: 40 * 60 })
  })

  it('shows nothing once the last bell of the day has rung', async () => {
    const db = await database()
    await db.saveScheduleTimes(SUNDAY, [period(1, { entryTime: '10:30', exitTime: '11:10' })])
    vi.setSystemTime(new Date(2026, 11, 20, 11, 9, 59, CLOCK_TICK_LATE_MS))
    const state = await showPage()
    expect(shown(state)).toMatchObject({ time: '11:10', remaining: 1 })
    vi.advanceTimersByTime(1000)
    expect(shown(state)).toEqual(NOTHING)
  })

  it.each([
    ['a day never written', [] as ScheduleTime[]],
    ['a day of inactive periods only', [period(1, { entryTime: '10:30', exitTime: '11:10', isActive: false })]],
  ])('shows nothing on %s', async (_, rows) => {
    const db = await database()
    if (rows.length > 0) await db.saveScheduleTimes(SUNDAY, rows)
    vi.setSystemTime(new Date(2026, 11, 20, 6, 0, 0))
    expect(shown(await showPage())).toEqual(NOTHING)
  })

  it.each([
    [true, { time: '08:25', type: 'teacher' }],
    [false, { time: '08:30', type: 'entry' }],
  ])('with teacher bells %s counts towards %j', async (teacherOn, expected) => {
    const db = await database(teacherOn)
    await db.saveScheduleTimes(SUNDAY, [period(1, { entryTime: '08:30', teacherTime: '08:25', exitTime: '09:10' })])
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    expect(shown(await showPage())).toMatchObject(expected)
  })

  it('runs no timer when the timetable cannot be read, and shows nothing', async () => {
    await database()
    nativeFakes().failStatement('FROM schedule_times', 'disk I/O error')
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    const state = await showPage()
    expect(shown(state)).toEqual(NOTHING)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('stops its timer when the page goes, also when it goes while the timetable is being read', async () => {
    const db = await database()
    await db.saveScheduleTimes(SUNDAY, [period(1, { entryTime: '10:30' })])
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    await showPage()
    expect(vi.getTimerCount()).toBe(1)
    wrapper!.unmount()
    expect(vi.getTimerCount()).toBe(0)

    wrapper = await mountPage()
    wrapper.unmount()
    await flushPromises()
    expect(vi.getTimerCount()).toBe(0)
    wrapper = null
  })

  it('counts towards the new day’s bells after midnight', async () => {
    const db = await database()
    await db.saveScheduleTimes(SUNDAY, [period(1, { entryTime: '23:00' })])
    await db.saveScheduleTimes(MONDAY, [period(1, { entryTime: '08:00' })])
    vi.setSystemTime(new Date(2026, 11, 20, 23, 59, 59, CLOCK_TICK_LATE_MS))
    const state = await showPage()
    expect(shown(state)).toEqual(NOTHING)
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(shown(state)).toEqual({ time: '08:00', type: 'entry', row: 1, remaining: 8 * 3600 })
  })
})
