/**
 * The tick of a clock face: once a second from the moment the face is
 * mounted until it is removed, each time with the local time read then.
 *
 * The ticks fall a few milliseconds after each second of the PC's clock, not
 * at the phase the face was mounted in: the face's seconds then turn when
 * the clock's do and when a bell rings on its minute, and every face and the
 * home page's countdown change in the same frames.
 */
import { onBeforeUnmount, onMounted } from 'vue'

/** How often a face reads the clock. */
export const CLOCK_TICK_MS = 1000
/** How long after the second a face reads the clock, so that a timer a little early still reads the new second. */
export const CLOCK_TICK_LATE_MS = 5

/**
 * Calls `onTick` just after every second of the PC's clock, with the local
 * time read then, until the returned stop is called. Each wait runs to the
 * next second, so a late tick does not carry its lateness on.
 */
export function everySecond(onTick: (now: Date) => void): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null
  function schedule(): void {
    const wait = CLOCK_TICK_MS - (Date.now() % CLOCK_TICK_MS) + CLOCK_TICK_LATE_MS
    timer = setTimeout(() => {
      onTick(new Date())
      schedule()
    }, wait)
  }
  schedule()
  return () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
}

export function useClockTick(onTick: (now: Date) => void): void {
  let stop: (() => void) | null = null
  onMounted(() => {
    stop = everySecond(onTick)
  })
  onBeforeUnmount(() => {
    stop?.()
    stop = null
  })
}
