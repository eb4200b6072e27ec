/**
 * A linear transition that moves an edge in whole pixels.
 *
 * The web view repaints a running transition in software at the display's
 * rate, 60 times a second, however little it moves. The player's progress
 * fill and the bell's countdown ring move a few pixels a second at most, so
 * nearly every such frame looks the same as the one before and most of the
 * cost is wasted: while a bell rang they kept the web process at about a
 * core. Stepped by the pixels the edge crosses, the transition keeps its
 * duration and its straight pace and draws a frame only when the edge shows
 * a move, and never more than the faces' 30 frames a second.
 */
/** The most steps a second: the faces of the home page draw at that pace too. */
const MOST_STEPS_A_SECOND = 30

/** The timing function for a transition of `durationMs` over `distance` CSS pixels. */
export function pixelSteps(distance: number, durationMs: number): string {
  const pixels = Math.abs(distance) * (window.devicePixelRatio || 1)
  const most = Math.max(1, Math.round((durationMs / 1000) * MOST_STEPS_A_SECOND))
  const steps = Math.min(most, Math.max(1, Math.round(pixels)))
  return `steps(${steps}, end)`
}
