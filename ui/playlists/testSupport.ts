import { vi } from 'vitest'
import type { AppSettingsInput } from '@/db'
import { FakeAudio } from '@/player/fakeAudio'

/** An institution whose settings the tests vary. */
export const institution: AppSettingsInput = {
  institutionName: 'Barbaros İlkokulu',
  authorizedPerson: 'Ali Çelik',
  city: 'İzmir',
  province: 'Karşıyaka',
  district: 'Bostanlı',
  address: 'Cemal Gürsel Cd. 9',
  phone: '2321112233',
  email: 'ilkokul@example.com',
  teacherBellEnabled: false,
  musicBroadcastEnabled: true,
}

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
