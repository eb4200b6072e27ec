/**
 * The sounds that ship with the program, so that every bell kind can ring
 * before anybody imports a file. The files are web assets under "/sounds/";
 * the database stores them as "public/sounds/" followed by the file name.
 */
import type { BellTypeName } from './types'

export const BELL_TYPE_NAMES: readonly BellTypeName[] = ['entry', 'exit', 'teacher', 'ceremony', 'silent']

export interface DefaultBell {
  type: BellTypeName
  file: string
  /** Ringing time in seconds. */
  duration: number
}

/** The default sound of each kind, in seeding order. */
export const DEFAULT_BELLS: readonly DefaultBell[] = [
  { type: 'entry', file: 'breeze.mp3', duration: 30 },
  { type: 'exit', file: 'vibes.mp3', duration: 30 },
  { type: 'teacher', file: 'wakeup.mp3', duration: 30 },
  { type: 'ceremony', file: 'ceremony.mp3', duration: 120 },
  { type: 'silent', file: 'silence.mp3', duration: 120 },
]

export interface BellMelody {
  /** Stored as `original_filename`, the melody's display name. */
  name: string
  file: string
}

/** The further built-in melodies, in seeding order. */
export const BELL_MELODIES: readonly BellMelody[] = [
  { name: 'Childhood', file: 'childhood.mp3' },
  { name: 'Sparks', file: 'sparks.mp3' },
  { name: 'Spring', file: 'spring.mp3' },
  { name: 'Swing', file: 'swing.mp3' },
  { name: 'Blissful', file: 'blissful.mp3' },
  { name: 'Energetic', file: 'energetic.mp3' },
  { name: 'Happy', file: 'happy.mp3' },
]

/** The kinds that ring from the timetable get the melodies; ceremony and silent keep only their default. */
export const MELODY_BELL_TYPES: readonly BellTypeName[] = ['entry', 'exit', 'teacher']

export const BUILT_IN_SOUND_PREFIX = 'public/sounds/'

/** Melodies are seeded this long; imports default to it too, except ceremony and silent. */
export const MELODY_DURATION = 15
export const DEFAULT_BELL_VOLUME = 80

/** The stored path of a built-in sound file. */
export function builtInSoundPath(file: string): string {
  return `${BUILT_IN_SOUND_PREFIX}${file}`
}
