import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { CLOCK_FRAME_MS } from './clockTime'
import { startMotion, stopMotion, type FaceMotion } from './faceFrames'

/** A face that moves `speed` pixels a millisecond until `until`, noting when it is drawn. */
function face(speed: number, until: number) {
  const drawn: number[] = []
  let drawnAt = performance.now()
  const motion: FaceMotion = {
    change: (now) => (now >= until && drawnAt < until ? Infinity : (Math.min(now, until) - drawnAt) * speed),
    draw: (now) => {
      drawn.push(now)
      drawnAt = Math.min(now, until)
      return now < until
    },
  }
  return { motion, drawn }
}

const started: FaceMotion[] = []
const start = (motion: FaceMotion) => (started.push(motion), startMotion(motion))

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['performance', 'requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout'] })
})

afterEach(() => {
  for (const motion of started.splice(0)) stopMotion(motion)
  vi.useRealTimers()
})

describe('the faces’ shared frames', () => {
  it('draws every moving face in the same frames, never two closer than the frame time', () => {
    const [first, second] = [face(1, 800), face(1, 800)]
    start(first.motion)
    vi.advanceTimersByTime(10)
    start(second.motion)
    vi.advanceTimersByTime(900)
    expect(second.drawn.every((at) => first.drawn.includes(at))).toBe(true)
    const gaps = first.drawn.slice(1).map((at, index) => at - first.drawn[index]!)
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(CLOCK_FRAME_MS - 2)
    expect(first.drawn.length).toBeGreaterThan(20)
  })

  it('lets a movement under a pixel wait for the next frame it shows in, and draws a face once more when it comes to rest', () => {
    // A tenth of a pixel every 16 ms: visible every 10 refreshes or so.
    const slow = face(0.1 / 16, 500)
    start(slow.motion)
    vi.advanceTimersByTime(600)
    const moved = slow.drawn.slice(0, -1)
    const gaps = moved.slice(1).map((at, index) => at - moved[index]!)
    expect(gaps.length).toBeGreaterThan(0)
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(150)
    // The rest is drawn at the first frame after the movement ends.
    expect(slow.drawn.at(-1)! - 500).toBeGreaterThanOrEqual(0)
    expect(slow.drawn.at(-1)! - 500).toBeLessThanOrEqual(CLOCK_FRAME_MS + 17)
    // At rest, no frame is asked for any more.
    expect(vi.getTimerCount()).toBe(0)
  })

  it('stops asking for frames once the last face is removed', () => {
    const moving = face(1, 10_000)
    start(moving.motion)
    vi.advanceTimersByTime(100)
    stopMotion(moving.motion)
    const count = moving.drawn.length
    vi.advanceTimersByTime(100)
    expect(moving.drawn).toHaveLength(count)
    expect(vi.getTimerCount()).toBe(0)
  })
})
