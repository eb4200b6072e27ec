import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick, type Component } from 'vue'
import Clock01 from './Clock01.vue'
import Clock02 from './Clock02.vue'
import Clock03 from './Clock03.vue'
import { CLOCK01_DIGIT_GLYPHS, CLOCK01_REST_ANGLE, handAngle } from './clock01Glyphs'

/** Stands in for the web view's size observation, which happy-dom never reports. */
class ReportingResizeObserver {
  static active: ReportingResizeObserver[] = []
  observed: Element[] = []
  constructor(private readonly callback: ResizeObserverCallback) {
    ReportingResizeObserver.active.push(this)
  }
  observe(element: Element): void {
    this.observed.push(element)
  }
  unobserve(): void {}
  disconnect(): void {
    ReportingResizeObserver.active = ReportingResizeObserver.active.filter((observer) => observer !== this)
  }
  report(width: number): void {
    const entry = { target: this.observed[0], contentRect: { width } } as unknown as ResizeObserverEntry
    this.callback([entry], this as unknown as ResizeObserver)
  }
}

let wrapper: VueWrapper | null = null

function show(face: Component): VueWrapper {
  wrapper = mount(face)
  return wrapper
}

async function tick(ms = 1000): Promise<void> {
  vi.advanceTimersByTime(ms)
  await nextTick()
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  ReportingResizeObserver.active = []
  vi.stubGlobal('ResizeObserver', ReportingResizeObserver)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

/** The angle of every hand of a digit glyph, cell by cell. */
function handAngles(glyph: ReturnType<VueWrapper['findAll']>[number]): number[][] {
  return glyph.findAll('.clock01-cell').map((cell) =>
    cell.findAll('.clock01-hand').map((hand) => Number(/rotate\((\d+)deg\)/.exec(hand.attributes('style') ?? '')?.[1])),
  )
}

function expectedAngles(digit: number): number[][] {
  return (CLOCK01_DIGIT_GLYPHS[digit] ?? []).map((code) => {
    const [first, second] = [handAngle(code[0]!), handAngle(code[1]!)]
    return first === second ? [first] : [first, second]
  })
}

describe('Clock01', () => {
  it('draws each digit of the time with its glyph and swings only the hands of a changed digit', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7))
    const view = show(Clock01)
    const glyphs = () => view.findAll('.clock01-digit')
    expect(glyphs().map((glyph) => glyph.attributes('data-digit'))).toEqual(['0', '9', '0', '5', '0', '7'])
    expect(view.findAll('.clock01-colon')).toHaveLength(2)
    glyphs().forEach((glyph) => expect(handAngles(glyph)).toEqual(expectedAngles(Number(glyph.attributes('data-digit')))))

    const before = glyphs().map((glyph) => ({ hands: glyph.findAll('.clock01-hand').map((h) => h.element), angles: handAngles(glyph) }))
    await tick()
    expect(glyphs().map((glyph) => glyph.attributes('data-digit'))).toEqual(['0', '9', '0', '5', '0', '8'])
    glyphs()
      .slice(0, 5)
      .forEach((glyph, index) => expect(handAngles(glyph)).toEqual(before[index]!.angles))
    const last = glyphs()[5]!
    expect(handAngles(last)).toEqual(expectedAngles(8))
    // The swing is the web view's transition of the rotation, so the first
    // hand of every cell must be the same element turned, not a new one.
    const firstHands = last.findAll('.clock01-cell').map((cell) => cell.find('.clock01-hand').element)
    const firstHandsBefore = before[5]!.hands.filter((hand) => hand.parentElement?.firstElementChild === hand)
    expect(firstHands).toEqual(firstHandsBefore)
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

  it('shows the time of its creation until its first tick', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 500))
    const view = show(Clock01)
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 9, 0))
    await nextTick()
    expect(view.findAll('.clock01-digit').at(-1)?.attributes('data-digit')).toBe('7')
    await tick()
    expect(view.findAll('.clock01-digit').at(-1)?.attributes('data-digit')).toBe('0')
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
    vi.setSystemTime(new Date(2026, 11, 21, 7, 3, 9))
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
      current: card.find('.flip-lower .flip-char').text(),
      next: card.find('.flip-upper .flip-char').text(),
    }))
  }

  it('turns no card on the first reading, then each changed card for 600 ms', async () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 59, 58))
    const view = show(Clock03)
    await nextTick()
    expect(cards(view).map((card) => card.current).join('')).toBe('095958')
    expect(cards(view).some((card) => card.flipping)).toBe(false)

    await tick()
    expect(cards(view).map((card) => card.flipping)).toEqual([false, false, false, false, false, true])
    expect(cards(view)[5]).toEqual({ flipping: true, current: '8', next: '9' })
    await tick(599)
    expect(cards(view)[5]!.flipping).toBe(true)
    await tick(1)
    expect(cards(view)[5]).toEqual({ flipping: false, current: '9', next: '9' })

    // 09:59:59 to 10:00:00 turns all six cards at once.
    await tick(400)
    expect(cards(view)).toEqual(
      ['0', '9', '5', '9', '5', '9'].map((current, index) => ({ flipping: true, current, next: '100000'[index] })),
    )
    await tick(600)
    expect(cards(view).map((card) => `${card.current}${card.flipping}`)).toEqual(Array(6).fill('').map((_, i) => `${'100000'[i]}false`))
  })

  it('colours the two second cards and separates the pairs', () => {
    const view = show(Clock03)
    expect(view.findAll('.flip-card').map((card) => card.classes('seconds'))).toEqual([false, false, false, false, true, true])
    expect(view.findAll('.separator').map((separator) => separator.text())).toEqual([':', ':'])
  })
})
