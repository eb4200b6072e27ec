/** The local time as six digits: hours, minutes and seconds, two each, 24-hour. */
export function timeDigits(now: Date): string {
  return [now.getHours(), now.getMinutes(), now.getSeconds()].map((part) => String(part).padStart(2, '0')).join('')
}

/** A size that follows the container's width within its bounds. */
export function sizeForWidth(width: number, divisor: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, width / divisor))
}

/**
 * The shortest time between two drawings of a moving face: about 30 frames
 * a second, 24 for a swing of the hand clock and 18 for a card's turn. Each
 * frame the web view paints costs it and the window about the same however
 * little changes; 20 frames a second would cost a face about a sixth less,
 * but the swing and the fold then visibly step.
 */
export const CLOCK_FRAME_MS = 1000 / 30

/** The timing curve cubic-bezier(x1, y1, x2, y2) as a function of progress 0–1. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (progress: number) => number {
  const at = (a: number, b: number, t: number) => 3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3
  return (progress) => {
    if (progress <= 0) return 0
    if (progress >= 1) return 1
    // x(t) rises monotonically; find t for the progress by bisection.
    let low = 0
    let high = 1
    for (let step = 0; step < 30; step += 1) {
      const mid = (low + high) / 2
      if (at(x1, x2, mid) < progress) low = mid
      else high = mid
    }
    return at(y1, y2, (low + high) / 2)
  }
}
