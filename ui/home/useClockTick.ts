/**
 * The tick of a clock face: once a second from the moment the face is
 * mounted until it is removed, each time with the local time read then.
 */
import { onBeforeUnmount, onMounted } from 'vue'

/** How often a face reads the clock. */
export const CLOCK_TICK_MS = 1000

export function useClockTick(onTick: (now: Date) => void): void {
  let timer: ReturnType<typeof setInterval> | null = null

  onMounted(() => {
    timer = setInterval(() => onTick(new Date()), CLOCK_TICK_MS)
  })

  onBeforeUnmount(() => {
    if (timer !== null) clearInterval(timer)
    timer = null
  })
}
