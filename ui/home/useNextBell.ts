import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'
import { getScheduleTimes } from '@/db'
import { useSettingsStore } from '@/stores/settings'
import {
  buildTodayBells,
  findNextBell,
  formatRemaining,
  getTodayIndex,
  secondsSinceMidnight,
  type TodayBell,
  type TodayBellType,
} from './nextBell'
import { everySecond } from './useClockTick'

export interface UseNextBell {
  nextBellTime: Ref<string | null>
  nextBellType: Ref<TodayBellType | null>
  nextBellRow: Ref<number | null>
  remainingSeconds: Ref<number | null>
  formatRemaining: (seconds: number) => string
  reload: () => Promise<void>
}

/**
 * Counts down to the next bell of today's timetable for the page that calls
 * it. It only displays: the native scheduler rings the bells from its own
 * copy of the timetable.
 */
export function useNextBell(): UseNextBell {
  const settingsStore = useSettingsStore()

  let todayBells: TodayBell[] = []
  // The weekday the list was built for, so that a page left open over
  // midnight starts counting towards the new day's bells.
  let builtForDay: number | null = null
  let stopTicking: (() => void) | null = null
  let rebuilding = false
  let unmounted = false

  const nextBellTime = ref<string | null>(null)
  const nextBellType = ref<TodayBellType | null>(null)
  const nextBellRow = ref<number | null>(null)
  const remainingSeconds = ref<number | null>(null)

  function tick(): void {
    const now = new Date()
    if (builtForDay !== null && getTodayIndex(now) !== builtForDay) void rebuildForNewDay()
    const nowSeconds = secondsSinceMidnight(now)
    const next = findNextBell(todayBells, nowSeconds)
    nextBellTime.value = next?.time ?? null
    nextBellType.value = next?.bellType ?? null
    nextBellRow.value = next?.rowNumber ?? null
    remainingSeconds.value = next ? next.minutesSinceMidnight * 60 - nowSeconds : null
  }

  async function reload(): Promise<void> {
    await settingsStore.loadSettings()
    const day = getTodayIndex()
    const rows = await getScheduleTimes(day)
    const teacherBellsOn = settingsStore.settings?.teacherBellEnabled === true
    todayBells = buildTodayBells(rows, teacherBellsOn)
    builtForDay = day
    tick()
  }

  async function rebuildForNewDay(): Promise<void> {
    if (rebuilding) return
    rebuilding = true
    // Until the new day's timetable is read, yesterday's list must not be
    // counted against today's clock.
    todayBells = []
    builtForDay = getTodayIndex()
    try {
      await reload()
    } catch (error) {
      console.error('[Home] Bugünün zilleri okunamadı:', error)
    } finally {
      rebuilding = false
    }
  }

  function stop(): void {
    stopTicking?.()
    stopTicking = null
  }

  onMounted(async () => {
    try {
      await reload()
    } catch (error) {
      // The cards then say that no bell is left today; the page shows
      // nothing else, and it tries again the next time it is shown.
      console.error('[Home] Bugünün zilleri okunamadı:', error)
      return
    }
    // The page may have been left while the timetable was being read.
    if (unmounted) return
    stopTicking = everySecond(tick)
  })

  onBeforeUnmount(() => {
    unmounted = true
    stop()
  })

  return { nextBellTime, nextBellType, nextBellRow, remainingSeconds, formatRemaining, reload }
}
