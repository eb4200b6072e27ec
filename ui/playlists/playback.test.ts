import { describe, expect, it } from 'vitest'
import { nextPlaylistPosition } from './playback'

describe('nextPlaylistPosition', () => {
  it.each([
    [0, 3, 1],
    [2, 3, 0],
    [7, 3, 2],
    [0, 1, 0],
  ])('in order after %i of %i comes %i', (current, count, next) => {
    expect(nextPlaylistPosition(current, count, false)).toBe(next)
  })

  it('has nothing to play in an empty list', () => {
    expect(nextPlaylistPosition(0, 0, false)).toBeNull()
    expect(nextPlaylistPosition(0, 0, true)).toBeNull()
  })

  it('shuffled, never repeats the track just played, and plays the only track of a list of one', () => {
    const draws = [0.1, 0.2, 0.9]
    // The first two draws land on the current track and are drawn again.
    expect(nextPlaylistPosition(0, 3, true, () => draws.shift()!)).toBe(2)
    expect(nextPlaylistPosition(0, 1, true, () => 0.5)).toBe(0)
    let current = 0
    for (let i = 0; i < 10; i++) {
      current = nextPlaylistPosition(current, 2, true)!
      expect(current).toBe(i % 2 === 0 ? 1 : 0)
    }
  })
})
