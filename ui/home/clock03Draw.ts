/**
 * One card of the flip clock drawn on its canvas, as four layers each half
 * the card's height: behind, the upper half with the next character and the
 * lower half with the current one; in front, the upper flap with the current
 * character, which folds down, and the lower flap with the next, which
 * unfolds. Each layer shows only its own half of a character centred on the
 * whole card. The folds are seen through a perspective of 1000px from the
 * card's centre, which is where both flaps turn.
 */
import { CLOCK03_FLIP_MS } from './clock03Cards'
import { cubicBezier } from './clockTime'

const easeIn = cubicBezier(0.42, 0, 1, 1)
const easeOut = cubicBezier(0, 0, 0.58, 1)
const HALF_MS = CLOCK03_FLIP_MS / 2
const PERSPECTIVE = 1000
const RADIUS = 8
const LINE = 1.5
/** Horizontal slices a turning flap is drawn in, each at its own depth. */
const SLICES = 12

/** What a card shows `elapsed` ms into its turn, or at rest (null). */
export interface CardScene {
  upper: string
  lower: string
  /** The upper flap's fold, 0° (flat) to −90°; it shows the current character. */
  upperFlap: number
  /** The lower flap's fold, 90° (folded away) to 0°; it shows the next character. */
  lowerFlap: number
  /** How much of the lower half the cover hides, 0–1. */
  cover: number
}

export function cardScene(current: string, next: string, elapsed: number | null): CardScene {
  if (elapsed === null) return { upper: next, lower: current, upperFlap: 0, lowerFlap: 90, cover: 0 }
  const first = easeIn(Math.min(1, Math.max(0, elapsed / HALF_MS)))
  const second = easeOut(Math.min(1, Math.max(0, (elapsed - HALF_MS) / HALF_MS)))
  return { upper: next, lower: current, upperFlap: -90 * first, lowerFlap: 90 - 90 * second, cover: first }
}

export interface CardStyle {
  /** The card's width in CSS pixels; it is 1.8 times as high. */
  size: number
  /** Device pixels per CSS pixel. */
  scale: number
  font: string
  text: string
  top: string
  bottom: string
  line: string
}

type Context = CanvasRenderingContext2D

/** What each scratch canvas holds now. */
const layerKeys = new WeakMap<HTMLCanvasElement, string>()

/** Draws one half-card layer with its half of `character`, in card coordinates. */
function drawHalf(context: Context, style: CardStyle, upper: boolean, character: string): void {
  const width = style.size
  const half = style.size * 0.9
  const top = upper ? 0 : half
  context.save()
  context.beginPath()
  context.roundRect(0, top, width, half, upper ? [RADIUS, RADIUS, 0, 0] : [0, 0, RADIUS, RADIUS])
  context.clip()
  const gradient = context.createLinearGradient(0, top, 0, top + half)
  gradient.addColorStop(0, style.top)
  gradient.addColorStop(1, style.bottom)
  context.fillStyle = gradient
  context.fillRect(0, top, width, half)
  context.font = style.font
  context.fillStyle = style.text
  context.textAlign = 'center'
  context.textBaseline = 'alphabetic'
  // Placed as a line box of the card's height would place it.
  const metrics = context.measureText(character)
  const ascent = metrics.fontBoundingBoxAscent ?? 0
  const descent = metrics.fontBoundingBoxDescent ?? 0
  context.fillText(character, width / 2, (half * 2 - (ascent + descent)) / 2 + ascent)
  if (upper) {
    context.fillStyle = style.line
    context.fillRect(0, half - LINE, width, LINE)
  }
  context.restore()
}

/**
 * Draws a flap folded by `angle` about the card's middle: slice by slice,
 * each squeezed towards the hinge by the fold and widened by its nearness.
 */
function drawFlap(context: Context, style: CardStyle, upper: boolean, character: string, angle: number, layer: HTMLCanvasElement): void {
  const fold = Math.abs((angle * Math.PI) / 180)
  if (fold >= Math.PI / 2 - 1e-6) return
  if (fold === 0) {
    drawHalf(context, style, upper, character)
    return
  }
  const width = style.size
  const half = style.size * 0.9
  const layerContext = layer.getContext('2d')
  if (!layerContext) return
  // The flap keeps its look through a fold, so its layer is drawn once a fold.
  const key = [upper, character, ...Object.values(style)].join('\n')
  if (layerKeys.get(layer) !== key) {
    layerKeys.set(layer, key)
    const [layerWidth, layerHeight] = [Math.ceil(width * style.scale), Math.ceil(half * 2 * style.scale)]
    if (layer.width !== layerWidth || layer.height !== layerHeight) [layer.width, layer.height] = [layerWidth, layerHeight]
    layerContext.setTransform(style.scale, 0, 0, style.scale, 0, 0)
    layerContext.clearRect(0, 0, width, half * 2)
    drawHalf(layerContext, style, upper, character)
  }
  const project = (distance: number) => {
    const depth = distance * Math.sin(fold)
    return { offset: (distance * Math.cos(fold) * PERSPECTIVE) / (PERSPECTIVE - depth), stretch: PERSPECTIVE / (PERSPECTIVE - depth) }
  }
  for (let slice = 0; slice < SLICES; slice += 1) {
    // Distances from the hinge of the slice's two edges.
    const near = (half * slice) / SLICES
    const far = (half * (slice + 1)) / SLICES
    const a = project(near)
    const b = project(far)
    const stretch = (a.stretch + b.stretch) / 2
    const sourceTop = upper ? half - far : half + near
    const destTop = upper ? half - b.offset : half + a.offset
    const destHeight = b.offset - a.offset
    context.drawImage(
      layer,
      0,
      sourceTop * style.scale,
      width * style.scale,
      (far - near) * style.scale,
      (width - width * stretch) / 2,
      destTop,
      width * stretch,
      destHeight,
    )
  }
}

/** Draws the whole card as the scene has it. `layer` is the card's own scratch canvas for its flaps. */
export function drawCard(context: Context, style: CardStyle, scene: CardScene, layer: HTMLCanvasElement): void {
  const half = style.size * 0.9
  context.setTransform(style.scale, 0, 0, style.scale, 0, 0)
  context.clearRect(0, 0, style.size, half * 2)
  drawHalf(context, style, true, scene.upper)
  drawHalf(context, style, false, scene.lower)
  if (scene.cover > 0) {
    context.save()
    context.beginPath()
    context.roundRect(0, half, style.size, half, [0, 0, RADIUS, RADIUS])
    context.clip()
    context.fillStyle = style.bottom
    context.fillRect(0, half, style.size, half * scene.cover)
    context.restore()
  }
  drawFlap(context, style, true, scene.lower, scene.upperFlap, layer)
  drawFlap(context, style, false, scene.upper, scene.lowerFlap, layer)
}

/** One outer shadow of a card, as `box-shadow` gives it, in CSS pixels. */
export interface CardShadow {
  x: number
  y: number
  blur: number
  spread: number
  color: string
}

/** Splits at `separator` outside parentheses. */
function splitOutside(text: string, separator: RegExp): string[] {
  const parts: string[] = []
  let depth = 0
  let part = ''
  for (const character of text) {
    if (character === '(') depth += 1
    if (character === ')') depth -= 1
    if (depth === 0 && separator.test(character)) {
      if (part.trim()) parts.push(part.trim())
      part = ''
    } else {
      part += character
    }
  }
  if (part.trim()) parts.push(part.trim())
  return parts
}

const LENGTH = /^-?(\d+\.?\d*|\.\d+)(px)?$/

/**
 * The outer shadows of a `box-shadow` value whose lengths are in pixels
 * ("0px 0px 30px #0000004d, 0 4px 12px rgb(0 0 0 / 0.15)"); a shadow without
 * a colour takes `fallbackColor`, as CSS gives it the text colour. Inset
 * shadows fall inside the card, which covers them, and are left out.
 */
export function parseShadows(value: string, fallbackColor: string): CardShadow[] {
  if (value.trim() === '' || value.trim() === 'none') return []
  return splitOutside(value, /,/).flatMap((shadow) => {
    const tokens = splitOutside(shadow, /\s/)
    if (tokens.includes('inset')) return []
    const lengths = tokens.filter((token) => LENGTH.test(token)).map((token) => parseFloat(token))
    const color = tokens.filter((token) => !LENGTH.test(token)).join(' ') || fallbackColor
    if (lengths.length < 2) return []
    const [x = 0, y = 0, blur = 0, spread = 0] = lengths
    return [{ x, y, blur, spread, color }]
  })
}

/**
 * How far the shadows reach beyond the card: a blur fades out of sight at
 * about 1.4 times its radius, as the web view draws a box's shadow.
 */
export function shadowReach(shadows: readonly CardShadow[]): number {
  return Math.ceil(
    Math.max(0, ...shadows.map((shadow) => Math.max(Math.abs(shadow.x), Math.abs(shadow.y)) + shadow.spread + 1.5 * shadow.blur)),
  )
}

/**
 * Draws the card's shadows on a canvas `reach` pixels larger than the card
 * on every side, as the web view draws a box's shadows: the first one
 * listed on top, none beneath the card itself.
 */
export function drawCardShadow(context: Context, style: CardStyle, shadows: readonly CardShadow[], reach: number): void {
  const width = style.size + 2 * reach
  const height = style.size * 1.8 + 2 * reach
  context.setTransform(style.scale, 0, 0, style.scale, 0, 0)
  context.clearRect(0, 0, width, height)
  context.save()
  context.beginPath()
  context.rect(0, 0, width, height)
  context.roundRect(reach, reach, style.size, style.size * 1.8, RADIUS)
  context.clip('evenodd')
  // Each shape is drawn a canvas's breadth to the left and only its shadow
  // is cast back onto the canvas. Shadow offsets and blurs are in the
  // canvas's pixels, whatever its transform.
  const away = width + height
  context.fillStyle = '#000'
  for (const shadow of [...shadows].reverse()) {
    context.shadowColor = shadow.color
    context.shadowBlur = shadow.blur * style.scale
    context.shadowOffsetX = (shadow.x + away) * style.scale
    context.shadowOffsetY = shadow.y * style.scale
    context.beginPath()
    context.roundRect(
      reach - shadow.spread - away,
      reach - shadow.spread,
      style.size + 2 * shadow.spread,
      style.size * 1.8 + 2 * shadow.spread,
      Math.max(0, RADIUS + shadow.spread),
    )
    context.fill()
  }
  context.restore()
}
