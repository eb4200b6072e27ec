import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import { useClockTick } from './useClockTick'

const mounted: VueWrapper[] = []

afterEach(() => {
  for (const view of mounted.splice(0)) view.unmount()
  vi.useRealTimers()
})

describe('useClockTick', () => {
  /** A face that notes every time it is ticked with. */
  function face(): { seen: Date[]; view: VueWrapper } {
    const seen: Date[] = []
    const view = mount(defineComponent({ setup: () => (useClockTick((now) => seen.push(now)), () => h('div')) }))
    mounted.push(view)
    return { seen, view }
  }

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  })

  it('ticks once a second from the moment the face is mounted, with the local time read at each tick', () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 700))
    const { seen } = face()
    vi.advanceTimersByTime(999)
    expect(seen).toEqual([])
    // The clock is read at the tick, not counted: a jump of the wall clock shows at once.
    vi.advanceTimersByTime(1)
    vi.setSystemTime(new Date(2026, 11, 21, 9, 30, 0, 0))
    vi.advanceTimersByTime(1000)
    expect(seen).toEqual([new Date(2026, 11, 21, 9, 5, 8, 700), new Date(2026, 11, 21, 9, 30, 1, 0)])
  })

  it('gives each face its own timer, and stops a face’s timer when it is removed', () => {
    vi.setSystemTime(new Date(2026, 11, 21, 9, 5, 7, 0))
    const first = face()
    vi.advanceTimersByTime(400)
    const second = face()
    expect(vi.getTimerCount()).toBe(2)
    vi.advanceTimersByTime(1000)
    expect([first.seen, second.seen]).toEqual([[new Date(2026, 11, 21, 9, 5, 8, 0)], [new Date(2026, 11, 21, 9, 5, 8, 400)]])

    first.view.unmount()
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(1000)
    expect([first.seen.length, second.seen.length]).toEqual([1, 2])
    second.view.unmount()
    mounted.splice(0)
    expect(vi.getTimerCount()).toBe(0)
  })
})
