/**
 * One drawing pace for every moving face on the page: at most a frame every
 * `CLOCK_FRAME_MS`, and a frame only when some face has moved visibly since
 * it was last drawn.
 *
 * Each frame the web view paints costs about the same however little
 * changes in it (an 8-pixel canvas drawn 24 times a second costs about as
 * much as a whole swinging digit), so the faces save frames, not pixels.
 * The picker shows three faces beside the home page's own; paced each on
 * its own, their frames fell between one another's and the web view painted
 * nearly twice as many as for one face. Here every face that moves is drawn
 * in the same frames. And at the slow start and end of a swing or a fold a
 * hand's tip or a flap's edge moves less than a pixel a frame: such a frame
 * would look the same, so it waits until the movement shows.
 */
import { CLOCK_FRAME_MS } from './clockTime'

export interface FaceMotion {
  /**
   * How far, in CSS pixels, the face at `now` stands from its drawing:
   * Infinity when a movement has ended and its rest is not yet drawn.
   */
  change(now: number): number
  /** Draws the face as it stands at `now`; answers whether it still moves. */
  draw(now: number): boolean
}

/**
 * How long before a frame is due the timer asks for it: half a refresh of a
 * 60 Hz display, so the frame comes with the first refresh after the timer.
 */
const ASK_EARLY_MS = 8

const moving = new Set<FaceMotion>()
let frame: number | null = null
let wait: ReturnType<typeof setTimeout> | null = null
/** When a frame was last drawn, and when the faces were last asked whether one is due. */
let drawnAt = -Infinity
let checkedAt = -Infinity

/** The smallest movement worth a frame: one pixel of the display. */
function visibleStep(): number {
  return 1 / (window.devicePixelRatio || 1)
}

function drawFrame(): void {
  frame = null
  const now = performance.now()
  // A display refresh may come a little early; two milliseconds are allowed.
  if (now - Math.max(drawnAt, checkedAt) >= CLOCK_FRAME_MS - 2) {
    checkedAt = now
    const step = visibleStep()
    const due = [...moving].filter((motion) => motion.change(now) >= step)
    if (due.length > 0) drawnAt = now
    for (const motion of due) if (!motion.draw(now)) moving.delete(motion)
  }
  if (moving.size === 0) {
    drawnAt = checkedAt = -Infinity
    return
  }
  // Between two frames the pace waits on a timer: a display refresh that
  // the page asks for and lets pass still costs the web view a little.
  wait = setTimeout(
    () => {
      wait = null
      frame = requestAnimationFrame(drawFrame)
    },
    Math.max(0, checkedAt + CLOCK_FRAME_MS - ASK_EARLY_MS - performance.now()),
  )
}

/** Draws `motion` in the shared frames until it answers that it is at rest. */
export function startMotion(motion: FaceMotion): void {
  moving.add(motion)
  if (frame === null && wait === null) frame = requestAnimationFrame(drawFrame)
}

/** Stops drawing `motion` (its face is removed, or its movement ended on its own timer). */
export function stopMotion(motion: FaceMotion): void {
  moving.delete(motion)
  if (moving.size > 0) return
  if (frame !== null) cancelAnimationFrame(frame)
  if (wait !== null) clearTimeout(wait)
  frame = wait = null
  drawnAt = checkedAt = -Infinity
}
