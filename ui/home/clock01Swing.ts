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

/** One hand: where it swings from and to, when the swing began, and the angle it was last drawn at. */
interface Hand {
  from: number
  to: number
  start: number
  drawn: number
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
      (code) => cellAngles(code).map((angle) => ({ from: angle, to: angle, start: -Infinity, drawn: Infinity })) as CellHands,
    )
  }

  /**
   * Turns to another digit at `now`: every first hand, and every second hand
   * that stays, swings from where it is to its new angle; a second hand that
   * appears stands at its angle at once, one that is no longer needed goes.
   * Each hand keeps the angle it was last drawn at; a new one has none.
   */
  show(digit: number, now: number): void {
    if (digit === this.digit) return
    this.digit = digit
    const codes = CLOCK01_DIGIT_GLYPHS[digit] ?? []
    this.cells = this.cells.map((hands, index) => {
      const angles = cellAngles(codes[index] ?? '')
      return angles.map((angle, which) => {
        const hand = hands[which]
        if (!hand) return { from: angle, to: angle, start: -Infinity, drawn: Infinity }
        const current = angleAt(hand, now)
        const { drawn } = hand
        return current === angle ? { from: angle, to: angle, start: -Infinity, drawn } : { from: current, to: angle, start: now, drawn }
      }) as CellHands
    })
  }

  /**
   * Hands every hand's cell and angle at `now` to `visit`, cell by cell. It
   * runs for every frame of a swing, so it builds nothing on the way.
   */
  eachHand(now: number, visit: (cell: number, angle: number) => void): void {
    for (let cell = 0; cell < this.cells.length; cell += 1) {
      for (const hand of this.cells[cell]!) {
        hand.drawn = angleAt(hand, now)
        visit(cell, hand.drawn)
      }
    }
  }

  /** The largest turn, in degrees, of any hand between its drawing and `now`. */
  drift(now: number): number {
    let most = 0
    for (const hands of this.cells) for (const hand of hands) most = Math.max(most, Math.abs(angleAt(hand, now) - hand.drawn))
    return most
  }

  /** Whether some hand is still swinging at `now`. */
  moving(now: number): boolean {
    return this.cells.some((hands) => hands.some((hand) => hand.from !== hand.to && now - hand.start < CLOCK01_SWING_MS))
  }
}
