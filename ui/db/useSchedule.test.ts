import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))

describe('useSchedule', () => {
  it('loads twenty periods into its own state, loading only while a member runs', async () => {
    const { useSchedule } = await loadDb()
    const hours = useSchedule()
    const other = useSchedule()
    expect(hours.times.value).toEqual([])
    const loading = hours.loadTimes(4)
    expect(hours.loading.value).toBe(true)
    expect(other.loading.value).toBe(false)
    await loading
    expect(hours.loading.value).toBe(false)
    expect(hours.times.value.map((t) => [t.dayOfWeek, t.rowNumber])).toEqual(Array.from({ length: 20 }, (_, i) => [4, i + 1]))
    expect(other.times.value).toEqual([])
  })

  it('reads the day again after a save, so the rows carry their new ids', async () => {
    const { useSchedule } = await loadDb()
    const hours = useSchedule()
    await hours.loadTimes(0)
    const rows = hours.times.value.map((t) => ({ ...t, isActive: true, entryTime: '08:30', exitTime: '09:10' }))
    await hours.saveTimes(0, rows)
    expect(hours.times.value.map((t) => t.id)).toEqual(Array.from({ length: 20 }, (_, i) => i + 1))
    expect(hours.times.value.every((t) => t.isActive && t.entryTime === '08:30')).toBe(true)
  })

  it('lets a refused write reach the caller and clears loading', async () => {
    const { useSchedule } = await loadDb()
    const hours = useSchedule()
    await hours.loadTimes(0)
    nativeFakes().failStatement('INSERT OR REPLACE', 'database is locked')
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(hours.copyTimes(0, [1, 2], hours.times.value)).rejects.toBe('database is locked')
    expect(hours.loading.value).toBe(false)
  })

  it('clears the teacher times through the repository', async () => {
    const { useSchedule, saveScheduleTimes, getScheduleTimes } = await loadDb()
    const rows = (await getScheduleTimes(2)).map((t) => ({ ...t, isActive: true, teacherTime: '10:05' }))
    await saveScheduleTimes(2, rows)
    await useSchedule().clearTeacherTimes()
    expect((await getScheduleTimes(2)).map((t) => t.teacherTime)).toEqual(Array(20).fill(''))
  })
})
