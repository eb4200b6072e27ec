import { vi } from 'vitest'

/**
 * A stand-in for the web view's audio element in unit tests of the code that
 * drives it. happy-dom's element never loads media, so tests fire the media
 * events themselves with `emit`.
 */
export class FakeAudio extends EventTarget {
  static instances: FakeAudio[] = []

  /** Every value assigned to `volume`, in order. */
  readonly volumeHistory: number[] = []
  loop = false
  src = ''
  paused = true
  duration = Number.NaN
  currentTime = 0
  /** When set, the next `play` calls are refused with this reason. */
  refusePlay: Error | null = null
  readonly play = vi.fn(async () => {
    if (this.refusePlay) throw this.refusePlay
    this.paused = false
  })
  readonly pause = vi.fn(() => {
    this.paused = true
  })
  readonly load = vi.fn()

  private level = 1

  constructor() {
    super()
    FakeAudio.instances.push(this)
  }

  get volume(): number {
    return this.level
  }

  set volume(value: number) {
    // The real element refuses levels outside 0–1 with an exception.
    if (value < 0 || value > 1) throw new RangeError(`volume ${value} out of range`)
    this.level = value
    this.volumeHistory.push(value)
  }

  removeAttribute(name: string): void {
    if (name === 'src') this.src = ''
  }

  emit(type: string): void {
    this.dispatchEvent(new Event(type))
  }

  /** Finishes loading: the metadata arrives with the given length. */
  loaded(seconds: number): void {
    this.duration = seconds
    this.emit('loadedmetadata')
  }

  static get last(): FakeAudio {
    const audio = FakeAudio.instances.at(-1)
    if (!audio) throw new Error('no audio element was created')
    return audio
  }

  static install(): void {
    FakeAudio.instances = []
    vi.stubGlobal('Audio', FakeAudio)
  }
}
