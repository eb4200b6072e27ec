/** One card of the flip clock: the character at rest, the one it turns to, and whether it turns. */
export interface FlipDigitState {
  current: string
  next: string
  flipping: boolean
}

export const CLOCK03_CARD_DIVISOR = 10.5
export const CLOCK03_MIN_CARD = 24
export const CLOCK03_MAX_CARD = 80

/** How long one card takes to fold over; shorter than a tick. */
export const CLOCK03_FLIP_MS = 600
