/**
 * The hands of the hand clock as a drawing: each hand's angle at any moment,
 * with the swing from its old angle to its new one over 0.8 s on the curve
 * cubic-bezier(0.4, 0, 0.4, 1), as the web view would turn a rotated bar.
 * The face draws a frame only while some hand swings; at rest nothing is
 * drawn at all.
 */
import { CLOCK01_DIGIT_GLYPHS, handAngle } from './clock01Glyphs'
import { cubicBezier } from './clockTime'

export const CLOCK01_SWING_MS = 800

export const clock01Easing = cubicBezier(0.4, 0, 0.4, 1)

/** One hand: where it swings from and to, and when the swing began. */
interface Hand {
  from: number
  to: number
  start: number
}

/** The hands of one cell; the second exists only while its angle differs from the first. */
type CellHands = [Hand] | [Hand, Hand]

/** The two hands' angles of a cell at rest: the second only when it differs. */
export function cellAngles(code: string): [number] | [number, number] {
  const first = handAngle(code[0] ?? '')
  const second = handAngle(code[1] ?? '')
  return first === second ? [first] : [first, second]
}

function angleAt(hand: Hand, now: number): number {
  const progress = (now - hand.start) / CLOCK01_SWING_MS
  return hand.from + (hand.to - hand.from) * clock01Easing(progress)
}

/** The hands of one digit glyph (30 cells), following the digit it shows. */
export class DigitHands {
  private cells: CellHands[]
  digit: number

  constructor(digit: number) {
    this.digit = digit
    this.cells = (CLOCK01_DIGIT_GLYPHS[digit] ?? []).map(
      (code) => cellAngles(code).map((angle) => ({ from: angle, to: angle, start: -Infinity })) as CellHands,
    )
  }

  /**
   * Turns to another digit at `now`: every first hand, and every second hand
   * that stays, swings from where it is to its new angle; a second hand that
   * appears stands at its angle at once, one that is no longer needed goes.
   */
  show(digit: number, now: number): void {
    if (digit === this.digit) return
    this.digit = digit
    const codes = CLOCK01_DIGIT_GLYPHS[digit] ?? []
    this.cells = this.cells.map((hands, index) => {
      const angles = cellAngles(codes[index] ?? '')
      return angles.map((angle, which) => {
        const hand = hands[which]
        if (!hand) return { from: angle, to: angle, start: -Infinity }
        const current = angleAt(hand, now)
        return current === angle ? { from: angle, to: angle, start: -Infinity } : { from: current, to: angle, start: now }
      }) as CellHands
    })
  }

  /** The angle of every hand at `now`, cell by cell. */
  anglesAt(now: number): number[][] {
    return this.cells.map((hands) => hands.map((hand) => angleAt(hand, now)))
  }

  /** Whether some hand is still swinging at `now`. */
  moving(now: number): boolean {
    return this.cells.some((hands) => hands.some((hand) => hand.from !== hand.to && now - hand.start < CLOCK01_SWING_MS))
  }
}
