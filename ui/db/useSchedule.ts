/**
 * The timetable for the hours page and the institution form. Each call makes
 * its own state; `loading` is true while any member runs, and a failure of
 * the repository reaches the caller unchanged.
 */
import { ref, type Ref } from 'vue'
import { useLoading } from '@/kit/useLoading'
import { clearAllTeacherTimes, copyScheduleTimes, getScheduleTimes, saveScheduleTimes } from './schedule'
import type { ScheduleTime } from './types'

export interface UseSchedule {
  /** The twenty periods of the day last read; empty before the first read. */
  times: Ref<ScheduleTime[]>
  loading: Ref<boolean>
  loadTimes(day: number): Promise<void>
  saveTimes(day: number, rows: ScheduleTime[]): Promise<void>
  copyTimes(sourceDay: number, days: number[], rows?: ScheduleTime[]): Promise<void>
  clearTeacherTimes(): Promise<void>
}

export function useSchedule(): UseSchedule {
  const times = ref<ScheduleTime[]>([])
  // Members may overlap (a save while a read runs).
  const { loading, track } = useLoading()

  async function readDay(day: number): Promise<void> {
    times.value = await getScheduleTimes(day)
  }

  return {
    times,
    loading,
    loadTimes: (day) => track(() => readDay(day)),
    saveTimes: (day, rows) =>
      track(async () => {
        await saveScheduleTimes(day, rows)
        await readDay(day)
      }),
    copyTimes: (sourceDay, days, rows) => track(() => copyScheduleTimes(sourceDay, days, rows)),
    clearTeacherTimes: () => track(() => clearAllTeacherTimes()),
  }
}
