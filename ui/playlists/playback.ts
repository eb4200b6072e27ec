/**
 * Which track of a playlist the playlist page plays after the one at
 * `current` has ended, or null when the list is empty. In order the list
 * wraps around; shuffled, any other track is drawn at random, so the track
 * just played never follows itself (a list of one plays its only track).
 */
export function nextPlaylistPosition(current: number, count: number, shuffle: boolean, random: () => number = Math.random): number | null {
  if (count <= 0) return null
  if (!shuffle) return (current + 1) % count
  if (count === 1) return 0
  let next = current
  while (next === current) next = Math.floor(random() * count)
  return next
}
