import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, type Component } from 'vue'
import Clock01 from './Clock01.vue'
import Clock02 from './Clock02.vue'
import Clock03 from './Clock03.vue'
import { CLOCK01_DIGIT_GLYPHS, CLOCK01_REST_ANGLE, handAngle } from './clock01Glyphs'
import { clock01Easing } from './clock01Swing'
import { CLOCK_FRAME_MS } from './clockTime'
import { CLOCK_TICK_LATE_MS } from './useClockTick'
import { cardScene, drawCardShadow, parseShadows, shadowReach } from './clock03Draw'
import { ReportingResizeObserver } from '@/test-utils/resizeObserver'

let wrapper: VueWrapper | null = null

function show(face: Component): VueWrapper {
  wrapper = mount(face)
  return wrapper
}

/**
 * Runs the clock on by `ms`. A face reads the clock just after each second;
 * the tests start their faces at that moment, so each whole second run on is
 * one tick.
 */
async function tick(ms = 1000): Promise<void> {
  vi.advanceTimersByTime(ms)
  await nextTick()
}

beforeEach(() => {
  vi.useFakeTimers({
    toFake: [
      'setTimeout',
      'clearTimeout',
      'setInterval',
      'clearInterval',
      'Date',
      'performance',
      'requestAnimationFrame',
      'cancelAnimationFrame',
    ],
  })
  ReportingResizeObserver.active = []
  vi.stubGlobal('ResizeObserver', ReportingResizeObserver)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** A hand as the face drew it on its canvas: its turning point and angle. */
interface DrawnHand {
  x: number
  y: number
  angle: number
  /** The left edge of the area cleared before it was drawn. */
  area: number
}

/**
 * Stands in for the canvas context, which happy-dom lacks: it keeps the hands
 * drawn on each canvas, from the translation and rotation each hand is drawn
 * with; clearing an area takes away the hands turning within it.
 */
const drawings = new Map<HTMLCanvasElement, { hands: DrawnHand[]; draws: number; at: number }>()
function recordingContext(canvas: HTMLCanvasElement) {
  let at = { x: 0, y: 0 }
  let angle = 0
  let area = 0
  const drawing = () => drawings.get(canvas)!
  return {
    fillStyle: '',
    setTransform: () => {},
    save: () => {},
    restore: () => {},
    clearRect: (x: number, y: number, width: number, height: number) => {
      area = x
      const kept = (drawings.get(canvas)?.hands ?? []).filter(
        (hand) => hand.x < x || hand.x >= x + width || hand.y < y || hand.y >= y + height,
      )
      drawings.set(canvas, { hands: kept, draws: (drawings.get(canvas)?.draws ?? 0) + 1, at: performance.now() })
    },
    translate: (x: number, y: number) => (at = { x, y }),
    rotate: (radians: number) => (angle = (radians * 180) / Math.PI),
    fillRect: () => drawing().hands.push({ ...at, angle, area }),
  }
}

/** The angles of every hand of each digit, cell by cell, as they stand drawn. */
function drawnDigits(view: VueWrapper): number[][][] {
  return view.findAll('canvas').flatMap((canvas) => {
    const hands = [...(drawings.get(canvas.element as HTMLCanvasElement)?.hands ?? [])]
    // Each glyph in the order it was drawn, the left one first.
    hands.sort((a, b) => a.area - b.area)
    const cells = new Map<string, number[]>()
    for (const hand of hands) {
      const key = `${hand.x.toFixed(3)},${hand.y.toFixed(3)}`
      cells.set(key, [...(cells.get(key) ?? []), Math.round(hand.angle * 1000) / 1000])
    }
    const all = [...cells.values()]
    return [all.slice(0, 30), all.slice(30)]
  })
}

function expectedAngles(digit: number): number[][] {
  return (CLOCK01_DIGIT_GLYPHS[digit] ?? []).map((code) => {
    const [first, second] = [handAngle(code[0]!), handAngle(code[1]!)]
    return first === second ? [first] : [first, second]
  })
}

describe('Clock01', () => {
  beforeEach(() => {
    drawings.clear()
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      return recordingContext(this) as unknown as CanvasRenderingContext2D
    } as unknown as HTMLCanvasElement['getContext'])
  })

  it('draws each digit of the time with its glyph and swings only the hands of a changed digit', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, CLOCK_TICK_LATE_MS))
    const view = show(Clock01)
    const mounted = performance.now()
    expect(view.attributes('data-time')).toBe('090507')
    expect(view.findAll('.clock01-colon')).toHaveLength(2)
    expect(drawnDigits(view)).toEqual([0, 9, 0, 5, 0, 7].map(expectedAngles))
    const draws = () => view.findAll('canvas').map((canvas) => drawings.get(canvas.element as HTMLCanvasElement)!.draws)
    await nextTick()
    const drawsAtRest = draws()
    const timersAtRest = vi.getTimerCount()

    await tick()
    expect(view.attributes('data-time')).toBe('090508')
    // Halfway through the 0.8 s swing each hand of the last digit stands where
    // the curve puts it; the hours and minutes are not drawn again.
    vi.advanceTimersByTime(400)
    const from = expectedAngles(7)
    const to = expectedAngles(8)
    const half = drawnDigits(view)[5]!
    const fractions = half.flatMap((angles, cell) => {
      const [start, end] = [from[cell]![0]!, to[cell]![0]!]
      return start === end ? (expect(angles[0]).toBe(start), []) : [(angles[0]! - start) / (end - start)]
    })
    expect(fractions.length).toBeGreaterThan(0)
    // Every swinging hand is the same share of its way along: the share the
    // curve gives at the moment the last frame was drawn, which is at most a
    // frame and a display refresh before the half.
    for (const fraction of fractions) expect(fraction).toBeCloseTo(fractions[0]!, 4)
    const swingStart = mounted + 1000
    const drawnAt = drawings.get(view.findAll('canvas')[2]!.element as HTMLCanvasElement)!.at
    expect(swingStart + 400 - drawnAt).toBeGreaterThanOrEqual(0)
    expect(swingStart + 400 - drawnAt).toBeLessThanOrEqual(CLOCK_FRAME_MS + 17)
    expect(fractions[0]!).toBeCloseTo(clock01Easing((drawnAt - swingStart) / 800), 4)
    expect(draws().slice(0, 2)).toEqual(drawsAtRest.slice(0, 2))

    vi.advanceTimersByTime(500)
    expect(drawnDigits(view)).toEqual([0, 9, 0, 5, 0, 8].map(expectedAngles))
    // At rest again no frame is asked for and nothing is drawn.
    const settled = draws()
    expect(vi.getTimerCount()).toBe(timersAtRest)
    vi.advanceTimersByTime(90)
    expect(draws()).toEqual(settled)
  })

  it('lays the hands of each cell on the grid of its glyph', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 11, 11, 11))
    const view = show(Clock01)
    ReportingResizeObserver.active[0]!.report(1000)
    await nextTick()
    const cell = parseFloat((view.element as HTMLElement).style.getPropertyValue('--cell'))
    const hands = drawings.get(view.find('canvas').element as HTMLCanvasElement)!.hands
    const points = hands.filter((hand, index) => index === 0 || hand.x !== hands[index - 1]!.x || hand.y !== hands[index - 1]!.y)
    const length = Math.max(2, cell / 2.1)
    expect(points).toHaveLength(60)
    points.forEach((point, index) => {
      const glyph = Math.floor(index / 30)
      const column = index % 5
      const row = Math.floor((index % 30) / 5)
      expect(point.x).toBeCloseTo(glyph * 5.6 * cell + (column + 0.5) * cell, 6)
      expect(point.y).toBeCloseTo(row * cell + 0.04 * cell + length, 6)
    })
  })

  it('follows the timing curve cubic-bezier(0.4, 0, 0.4, 1)', () => {
    expect(clock01Easing(0)).toBe(0)
    expect(clock01Easing(1)).toBe(1)
    // At the curve's parameter 0.5, x = 0.425 and y = 0.5.
    expect(clock01Easing(0.425)).toBeCloseTo(0.5, 4)
    expect(clock01Easing(0.2)).toBeLessThan(0.2)
    expect(clock01Easing(0.8)).toBeGreaterThan(0.8)
  })

  it('rests the outer columns of the glyph of 1 and draws it in the middle columns', () => {
    const rows = [0, 1, 2, 3, 4, 5].map((row) => CLOCK01_DIGIT_GLYPHS[1]!.slice(row * 5, row * 5 + 5))
    const rests = (code: string) => handAngle(code[0]!) === CLOCK01_REST_ANGLE && handAngle(code[1]!) === CLOCK01_REST_ANGLE
    for (const row of rows) {
      expect(rests(row[0]!)).toBe(true)
      expect(rests(row[4]!)).toBe(true)
    }
    expect(rows.slice(0, 2).every((row) => row.slice(1, 4).some((code) => !rests(code)))).toBe(true)
    expect(rows.slice(2).every((row) => rests(row[1]!) && !rests(row[2]!) && !rests(row[3]!))).toBe(true)
    expect(handAngle('x')).toBe(CLOCK01_REST_ANGLE)
  })

  it('shows the time of its creation until its first tick, just after the next second', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 500))
    const view = show(Clock01)
    await nextTick()
    expect(view.attributes('data-time')).toBe('090507')
    await tick(500)
    expect(view.attributes('data-time')).toBe('090507')
    expect(drawnDigits(view)[5]).toEqual(expectedAngles(7))
    await tick(CLOCK_TICK_LATE_MS)
    expect(view.attributes('data-time')).toBe('090508')
  })
})

describe('face sizes', () => {
  it.each([
    [Clock01, '--cell', 1000, 1000 / 35.8],
    [Clock01, '--cell', 2000, 35],
    [Clock01, '--cell', 100, 4],
    [Clock03, '--card', 500, 500 / 10.5],
    [Clock03, '--card', 1000, 80],
    [Clock03, '--card', 200, 24],
  ])('%#: a reported width gives %s within its bounds', async (face, variable, width, size) => {
    const view = show(face)
    const observer = ReportingResizeObserver.active[0]!
    expect(observer.observed[0]).toBe(view.element)
    observer.report(width)
    await nextTick()
    expect(parseFloat((view.element as HTMLElement).style.getPropertyValue(variable))).toBeCloseTo(size, 3)
  })

  it.each([Clock01, Clock02, Clock03])('%#: stops its timer and its observer when removed', (face) => {
    show(face).unmount()
    wrapper = null
    expect(vi.getTimerCount()).toBe(0)
    expect(ReportingResizeObserver.active).toEqual([])
  })
})

describe('Clock02', () => {
  it('shows the local time in two digits each and follows it once a second', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 7, 3, 9, CLOCK_TICK_LATE_MS))
    const view = show(Clock02)
    await nextTick()
    expect(view.text()).toBe('07:03:09')
    await tick()
    expect(view.text()).toBe('07:03:10')
  })
})

describe('Clock03', () => {
  function cards(view: VueWrapper) {
    return view.findAll('.flip-card').map((card) => ({
      flipping: card.classes('flipping'),
      current: card.attributes('data-current'),
      next: card.attributes('data-next'),
    }))
  }

  /** The characters each card's canvas drew last, in drawing order. */
  const texts = new Map<HTMLCanvasElement, string[]>()
  const images = new Map<HTMLCanvasElement, number>()
  /** The shadows each canvas cast, as blur and offsets in canvas pixels and colour. */
  const shadows = new Map<HTMLCanvasElement, string[]>()

  beforeEach(() => {
    texts.clear()
    images.clear()
    shadows.clear()
    const recorder = (canvas: HTMLCanvasElement) => {
      const noop = () => {}
      return {
        shadowBlur: 0,
        shadowOffsetX: 0,
        shadowOffsetY: 0,
        shadowColor: '',
        rect: noop,
        fill(this: { shadowBlur: number; shadowOffsetX: number; shadowOffsetY: number; shadowColor: string }) {
          shadows.set(canvas, [
            ...(shadows.get(canvas) ?? []),
            `${this.shadowBlur} ${this.shadowOffsetX} ${this.shadowOffsetY} ${this.shadowColor}`,
          ])
        },
        // Every drawing, of a card or of a flap, begins by setting the scale.
        setTransform: () => texts.set(canvas, []),
        save: noop,
        restore: noop,
        beginPath: noop,
        roundRect: noop,
        clip: noop,
        fillRect: noop,
        createLinearGradient: () => ({ addColorStop: noop }),
        measureText: () => ({ fontBoundingBoxAscent: 10, fontBoundingBoxDescent: 3 }),
        clearRect: () => images.set(canvas, 0),
        fillText: (text: string) => texts.get(canvas)?.push(text),
        drawImage: () => images.set(canvas, (images.get(canvas) ?? 0) + 1),
      } as unknown as CanvasRenderingContext2D
    }
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      return recorder(this)
    } as unknown as HTMLCanvasElement['getContext'])
  })

  const drawn = (view: VueWrapper, card: number) => texts.get(view.findAll('.flip-canvas')[card]!.element as HTMLCanvasElement)
  const slices = (view: VueWrapper, card: number) => images.get(view.findAll('.flip-canvas')[card]!.element as HTMLCanvasElement)
  const castShadows = (view: VueWrapper) =>
    view.findAll('.flip-shadow').map((canvas) => shadows.get(canvas.element as HTMLCanvasElement) ?? [])

  it('turns no card on the first reading, then each changed card for 600 ms', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 59, 58, CLOCK_TICK_LATE_MS))
    const view = show(Clock03)
    await nextTick()
    expect(
      cards(view)
        .map((card) => card.current)
        .join(''),
    ).toBe('095958')
    expect(cards(view).some((card) => card.flipping)).toBe(false)
    // At rest a card draws its character on both halves and both flaps lie flat.
    expect(drawn(view, 5)).toEqual(['8', '8', '8'])

    await tick()
    expect(cards(view).map((card) => card.flipping)).toEqual([false, false, false, false, false, true])
    expect(cards(view)[5]).toEqual({ flipping: true, current: '8', next: '9' })
    // A sixth of a second in, the new character shows on the upper half, the
    // old on the lower, and the upper flap with the old one is half folded.
    // A folded flap is drawn into a scratch canvas, then onto the card slice
    // by slice.
    const onCards = new Set(view.findAll('canvas').map((canvas) => canvas.element))
    const flap = () => [...texts].find(([canvas]) => !onCards.has(canvas))?.[1]
    vi.advanceTimersByTime(160)
    expect(drawn(view, 5)).toEqual(['9', '8'])
    expect(flap()).toEqual(['8'])
    expect(slices(view, 5)).toBeGreaterThan(0)
    // Later the lower flap unfolds with the new character.
    vi.advanceTimersByTime(300)
    expect(drawn(view, 5)).toEqual(['9', '8'])
    expect(flap()).toEqual(['9'])
    expect(slices(view, 5)).toBeGreaterThan(0)
    expect(drawn(view, 4)).toEqual(['5', '5', '5'])
    await tick(139)
    expect(cards(view)[5]!.flipping).toBe(true)
    await tick(1)
    expect(cards(view)[5]).toEqual({ flipping: false, current: '9', next: '9' })
    expect(drawn(view, 5)).toEqual(['9', '9', '9'])

    // 09:59:59 to 10:00:00 turns all six cards at once.
    await tick(400)
    expect(cards(view)).toEqual(
      ['0', '9', '5', '9', '5', '9'].map((current, index) => ({ flipping: true, current, next: '100000'[index] })),
    )
    await tick(600)
    expect(cards(view).map((card) => `${card.current}${card.flipping}`)).toEqual(
      Array(6)
        .fill('')
        .map((_, i) => `${'100000'[i]}false`),
    )
    // At rest no frame is asked for: only the face's next tick waits.
    expect(vi.getTimerCount()).toBe(1)
  })

  it('folds the upper flap down over the first 0.3 s and the lower flap up over the next', () => {
    expect(cardScene('8', '9', null)).toEqual({ upper: '9', lower: '8', upperFlap: 0, lowerFlap: 90, cover: 0 })
    const early = cardScene('8', '9', 150)
    expect(early.upperFlap).toBeLessThan(0)
    expect(early.upperFlap).toBeGreaterThan(-90)
    expect(early.cover).toBeCloseTo(-early.upperFlap / 90, 6)
    expect(early.lowerFlap).toBe(90)
    const late = cardScene('8', '9', 450)
    expect(late.upperFlap).toBe(-90)
    expect(late.cover).toBe(1)
    expect(late.lowerFlap).toBeGreaterThan(0)
    expect(late.lowerFlap).toBeLessThan(90)
    expect(cardScene('8', '9', 600)).toEqual({ upper: '9', lower: '8', upperFlap: -90, lowerFlap: 0, cover: 1 })
    // Ease-in folds slowly at first, ease-out unfolds slowly at the end.
    expect(-cardScene('8', '9', 75).upperFlap).toBeLessThan(90 * 0.25)
    expect(cardScene('8', '9', 525).lowerFlap).toBeLessThan(90 * 0.25)
  })

  it('draws each card’s shadows on its shadow canvas once a layout, never again while cards turn', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 59, 58, CLOCK_TICK_LATE_MS))
    const view = show(Clock03)
    await nextTick()
    // happy-dom computes no custom property, so the theme's shadows are
    // handed to the cards here, and the theme's change lays the face out again.
    let shadowValue = ''
    const computed = window.getComputedStyle.bind(window)
    vi.spyOn(window, 'getComputedStyle').mockImplementation((element) => {
      const style = computed(element)
      const value = (name: string) => (name === '--flip-card-shadow' ? shadowValue : style.getPropertyValue(name))
      return new Proxy(style, { get: (target, key) => (key === 'getPropertyValue' ? value : Reflect.get(target, key)) })
    })
    const theme = async (name: string, shadows: string) => {
      shadowValue = shadows
      document.documentElement.setAttribute('data-theme', name)
      await vi.advanceTimersByTimeAsync(0)
    }
    // The offset to the left is left out: it only brings the shape back onto the canvas.
    const cast = () => castShadows(view).map((canvas) => canvas.map((shadow) => shadow.replace(/^(\S+) (\S+)/, '$1')))
    try {
      await theme('dark', '0px 0px 30px #0000004d, 0 4px 12px rgb(0 0 0 / 0.15)')
      // The last shadow listed is cast first, under the first.
      expect(cast()).toEqual(Array(6).fill(['12 4 rgb(0 0 0 / 0.15)', '30 0 #0000004d']))
      const canvas = view.find('.flip-shadow').element as HTMLCanvasElement
      expect([canvas.style.left, canvas.style.top]).toEqual(['-45px', '-45px'])
      expect([canvas.width, canvas.height]).toEqual([24 + 90, Math.ceil(24 * 1.8 + 90)])

      // Turns of the cards, one of all six, cast no shadow again.
      const before = castShadows(view)
      await tick(2600)
      expect(
        cards(view)
          .map((card) => card.current)
          .join(''),
      ).toBe('100000')
      expect(castShadows(view)).toEqual(before)

      await theme('light', '0 1px 2px #393e5026, 0 4px 12px rgb(0 0 0 / 0.15)')
      expect(cast().map((canvas) => canvas.slice(2))).toEqual(Array(6).fill(['12 4 rgb(0 0 0 / 0.15)', '2 1 #393e5026']))
    } finally {
      document.documentElement.removeAttribute('data-theme')
    }
  })

  it.each([
    [
      'the dark theme',
      '0px 0px 30px #0000004d, 0 4px 12px rgb(0 0 0 / 0.15)',
      [
        [0, 0, 30, 0, '#0000004d'],
        [0, 4, 12, 0, 'rgb(0 0 0 / 0.15)'],
      ],
      45,
    ],
    ['the web view’s own form', 'rgba(0, 0, 0, 0.3) 0px 0px 30px 0px', [[0, 0, 30, 0, 'rgba(0, 0, 0, 0.3)']], 45],
    ['an offset, a spread and no colour', '-3px 2px 4px 1px', [[-3, 2, 4, 1, 'red']], 10],
    ['an inset shadow beside an outer one', 'inset 0 0 5px black, 0 1px 2px #393e5026', [[0, 1, 2, 0, '#393e5026']], 4],
    ['none', 'none', [], 0],
    ['nothing', '', [], 0],
  ])('reads the card’s shadows from %s', (_, value, expected, reach) => {
    const shadows = parseShadows(value, 'red')
    expect(shadows.map(({ x, y, blur, spread, color }) => [x, y, blur, spread, color])).toEqual(expected)
    expect(shadowReach(shadows)).toBe(reach)
  })

  it('casts a shadow only around the card, with blur and offsets scaled to the canvas’s pixels', () => {
    const calls: string[] = []
    const context = new Proxy(
      {},
      {
        get:
          (_, name: string) =>
          (...args: unknown[]) =>
            calls.push(`${name}(${args.join(',')})`),
        set: (_, name: string, value: unknown) => (calls.push(`${name}=${String(value)}`), true),
      },
    ) as CanvasRenderingContext2D
    const style = { size: 50, scale: 2, font: '', text: '', top: '', bottom: '', line: '' }
    drawCardShadow(context, style, [{ x: 1, y: 4, blur: 12, spread: 0, color: 'black' }], 20)
    // The canvas is 90 × 130 CSS pixels; the card's rounded rectangle is clipped out of it.
    expect(calls.slice(0, 7)).toEqual([
      'setTransform(2,0,0,2,0,0)',
      'clearRect(0,0,90,130)',
      'save()',
      'beginPath()',
      'rect(0,0,90,130)',
      'roundRect(20,20,50,90,8)',
      'clip(evenodd)',
    ])
    expect(calls.slice(7)).toEqual([
      'fillStyle=#000',
      'shadowColor=black',
      'shadowBlur=24',
      'shadowOffsetX=442',
      'shadowOffsetY=8',
      'beginPath()',
      'roundRect(-200,20,50,90,8)',
      'fill()',
      'restore()',
    ])
  })

  it('colours the two second cards and separates the pairs', () => {
    const view = show(Clock03)
    expect(view.findAll('.flip-card').map((card) => card.classes('seconds'))).toEqual([false, false, false, false, true, true])
    expect(view.findAll('.separator').map((separator) => separator.text())).toEqual([':', ':'])
  })
})
