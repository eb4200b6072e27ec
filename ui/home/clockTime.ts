/** The local time as six digits: hours, minutes and seconds, two each, 24-hour. */
export function timeDigits(now: Date): string {
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((part) => String(part).padStart(2, '0')).join('')
}

/** A size that follows the container's width within its bounds. */
export function sizeForWidth(width: number, divisor: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, width / divisor))
}

/** How often each face reads the clock. */
export const CLOCK_TICK_MS = 1000
