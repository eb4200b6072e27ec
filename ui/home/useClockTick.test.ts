import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { CLOCK_TICK_LATE_MS, useClockTick } from './useClockTick'

const mounted: VueWrapper[] = []

afterEach(() => {
  for (const view of mounted.splice(0)) view.unmount()
  vi.useRealTimers()
})

describe('useClockTick', () => {
  /** A face that notes every time it is ticked with, and then does `work`. */
  function face(work: (now: Date, ticks: number) => void = () => {}): { seen: Date[]; view: VueWrapper } {
    const seen: Date[] = []
    const view = mount(
      defineComponent({
        setup: () => (
          useClockTick((now) => {
            seen.push(now)
            work(now, seen.length)
          }),
          () => h('div')
        ),
      }),
    )
    mounted.push(view)
    return { seen, view }
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  })

  it('ticks just after each second of the clock from the face’s mounting on, with the local time read at each tick', () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 700))
    const { seen } = face()
    vi.advanceTimersByTime(300 + CLOCK_TICK_LATE_MS - 1)
    expect(seen).toEqual([])
    vi.advanceTimersByTime(1)
    vi.advanceTimersByTime(2000)
    expect(seen).toEqual([8, 9, 10].map((second) => new Date(2026, 11, 21, 9, 5, second, CLOCK_TICK_LATE_MS)))
    // The clock is read at the tick, not counted: a jump of the wall clock
    // shows at the next tick, and the tick after it is just after a second again.
    vi.setSystemTime(new Date(2026, 11, 21, 9, 30, 0, 400))
    vi.advanceTimersByTime(1000)
    expect(seen.slice(3)).toEqual([new Date(2026, 11, 21, 9, 30, 1, 400)])
    vi.advanceTimersByTime(600 + CLOCK_TICK_LATE_MS)
    expect(seen.slice(4)).toEqual([new Date(2026, 11, 21, 9, 30, 2, CLOCK_TICK_LATE_MS)])
  })

  it('keeps to the second after a late tick, neither skipping a second nor reading one twice', () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 0))
    // The second tick is held up by 700 ms of other work.
    const { seen } = face((now, ticks) => {
      if (ticks === 2) vi.setSystemTime(now.getTime() + 700)
    })
    vi.advanceTimersByTime(4000)
    expect(seen).toEqual([8, 9, 10, 11].map((second) => new Date(2026, 11, 21, 9, 5, second, CLOCK_TICK_LATE_MS)))
  })

  it('ticks every face on the page at the same moment, and stops a face’s timer when it is removed', () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 0))
    const first = face()
    vi.advanceTimersByTime(400)
    const second = face()
    expect(vi.getTimerCount()).toBe(2)
    vi.advanceTimersByTime(1000)
    const tickAt = new Date(2026, 11, 21, 9, 5, 8, CLOCK_TICK_LATE_MS)
    expect([first.seen, second.seen]).toEqual([[tickAt], [tickAt]])

    first.view.unmount()
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(1000)
    expect([first.seen.length, second.seen.length]).toEqual([1, 2])
    second.view.unmount()
    mounted.splice(0)
    expect(vi.getTimerCount()).toBe(0)
  })
})
