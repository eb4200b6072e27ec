/** Angle of a hand by its letter, in degrees clockwise from pointing up. */
export const CLOCK01_HAND_ANGLES: Readonly<Record<string, number>> = { t: 0, r: 90, b: 180, l: 270, i: 225 }

/** The resting angle, also the angle of any letter the table does not know. */
export const CLOCK01_REST_ANGLE = 225

export function handAngle(letter: string): number {
  return CLOCK01_HAND_ANGLES[letter] ?? CLOCK01_REST_ANGLE
}

/** Cells of a digit glyph: five columns by six rows. */
export const CLOCK01_COLUMNS = 5
export const CLOCK01_ROWS = 6

const glyph = (...rows: string[]): readonly string[] => rows.flatMap((row) => row.split(' '))

/**
 * For each digit its thirty cells, row by row from the top and each row from
 * the left; a cell's two letters are the angles of its two hands.
 */
export const CLOCK01_DIGIT_GLYPHS: readonly (readonly string[])[] = [
  glyph('rb lr lr lr lb', 'tb rb lr lb tb', 'tb tb ii tb tb', 'tb tb ii tb tb', 'tb tr lr lt tb', 'tr lr lr lr lt'),
  glyph('ii rb lr lb ii', 'ii tr lb tb ii', 'ii ii tb tb ii', 'ii ii tb tb ii', 'ii ii tb tb ii', 'ii ii tr tl ii'),
  glyph('rb lr lr lr lb', 'tr lr lr lb tb', 'rb lr lr tl tb', 'tb rb lr lr tl', 'tb tr lr lr lb', 'tr lr lr lr tl'),
  glyph('rb lr lr lr lb', 'tr lr lr lb tb', 'ii rb lr tl tb', 'ii tr lr lb tb', 'rb lr lr tl tb', 'tr lr lr lr tl'),
  glyph('rb lb ii ii ii', 'tb tb ii ii ii', 'tb tb rb lb ii', 'tb tr tl tr bl', 'tr lr lb rb tl', 'ii ii tr tl ii'),
  glyph('rb lr lr lr lb', 'tb rb lr lr tl', 'tb tr lr lr lb', 'tr lr lr lb tb', 'rb lr lr tl tb', 'tr lr lr lr tl'),
  glyph('rb lr lr lr lb', 'tb rb lr lr tl', 'tb tr lr lr lb', 'tb rb lr lb tb', 'tb tr lr tl tb', 'tr lr lr lr lt'),
  glyph('rb lr lr lr lb', 'tr lr lr lb tb', 'ii ii ii tb tb', 'ii ii ii tb tb', 'ii ii ii tb tb', 'ii ii ii tr tl'),
  glyph('rb lr lr lr lb', 'tb rb lr lb tb', 'tb tr lr tl tb', 'tb rb lr lb tb', 'tb tr lr tl tb', 'tr lr lr lr tl'),
  glyph('rb lr lr lr lb', 'tb rb lr lb tb', 'tb tr lr tl tb', 'tr lr lr lb tb', 'rb lr lr tl tb', 'tr lr lr lr tl'),
]

export const CLOCK01_CELL_DIVISOR = 35.8
export const CLOCK01_MIN_CELL = 4
export const CLOCK01_MAX_CELL = 35
