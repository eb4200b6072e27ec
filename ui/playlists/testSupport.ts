import { vi } from 'vitest'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { institutionSettings } from '@/test-utils/fixtures'

/** An institution with break music on, whose settings the tests vary. */
export const institution = institutionSettings({ musicBroadcastEnabled: true })

/**
 * An audio element that finishes loading by itself once it is given a
 * source: a source naming "missing" fails to load, one naming "slow" waits
 * for the test to call `loaded`.
 */
export class LoadingAudio extends FakeAudio {
  constructor() {
    super()
    this.load.mockImplementation(() => {
      const source = this.src
      if (!source || source.includes('slow')) return
      queueMicrotask(() => (source.includes('missing') ? this.emit('error') : this.loaded(180)))
    })
  }

  static override install(): void {
    FakeAudio.install()
    vi.stubGlobal('Audio', LoadingAudio)
  }
}

/** Where the tests' music files lie. */
export function musicPath(name: string): string {
  return `/home/okul/Müzik/${name}.mp3`
}
