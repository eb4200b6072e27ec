import { afterEach, describe, expect, it, vi } from 'vitest'
import { pixelSteps } from './pixelSteps'

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('pixelSteps', () => {
  it.each([
    ['no move', 0, 500, 1, 'steps(1, end)'],
    ['a move under a pixel, shown once at the end', 0.3, 500, 1, 'steps(1, end)'],
    ['a step for each pixel the edge crosses', 8.9, 1000, 1, 'steps(9, end)'],
    ['a move backwards alike', -8.9, 1000, 1, 'steps(9, end)'],
    ['device pixels on a display of scale 2', 4, 1000, 2, 'steps(8, end)'],
    ['never more than 30 a second over 500 ms', 40, 500, 1, 'steps(15, end)'],
    ['never more than 30 a second over 1000 ms', 267, 1000, 1, 'steps(30, end)'],
  ])('%s', (_, distance, duration, scale, expected) => {
    vi.stubGlobal('devicePixelRatio', scale)
    expect(pixelSteps(distance, duration)).toBe(expected)
  })
})
