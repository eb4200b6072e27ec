import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { until } from '@/test-utils/settle'

type Media = typeof import('./media')

// Each test gets a fresh module, so the one object URL slot starts empty.
async function freshMedia(): Promise<Media> {
  vi.resetModules()
  return import('./media')
}

describe('toPlayableUrl', () => {
  let made: string[]
  let revoked: string[]
  let pending: Map<string, (response: Response) => void>
  const fetchMock = vi.fn<(input: string) => Promise<Response>>()

  beforeEach(() => {
    made = []
    revoked = []
    pending = new Map()
    fetchMock.mockReset()
    fetchMock.mockImplementation(async (input: string) => new Response(`bytes of ${input}`, { status: 200 }))
    vi.stubGlobal('fetch', fetchMock)
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
      const url = `blob:app://localhost/${made.length + 1}`
      made.push(url)
      return url
    })
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => {
      revoked.push(url)
    })
  })

  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it.each([
    'https://www.sodrin.com.tr/a.mp3',
    'http://127.0.0.1:53270/a.mp3',
    'data:audio/mpeg;base64,AAAA',
    'blob:app://localhost/abc',
    '//cdn.example/a.mp3',
  ])('returns %s unchanged', async (address) => {
    const { toPlayableUrl } = await freshMedia()
    await expect(toPlayableUrl(address)).resolves.toBe(address)
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it.each(['/sounds/breeze.mp3', 'app://localhost/sounds/vibes.mp3', 'asset://localhost/%2Fhome%2Fzil%2Fm%C3%BCzik.mp3'])(
    'fetches %s into a blob URL',
    async (address) => {
      const { toPlayableUrl } = await freshMedia()
      const url = await toPlayableUrl(address)
      expect(fetchMock).toHaveBeenCalledWith(address)
      expect(url).toBe('blob:app://localhost/1')
    },
  )

  it('revokes the previous blob when it makes the next one', async () => {
    const { toPlayableUrl } = await freshMedia()
    const first = await toPlayableUrl('/sounds/breeze.mp3')
    expect(revoked).toEqual([])
    const second = await toPlayableUrl('asset://localhost/%2Fmusic%2Fa.mp3')
    expect(revoked).toEqual([first])
    // An address that needs no blob leaves the current one alone.
    await toPlayableUrl('https://example.org/a.mp3')
    expect(revoked).toEqual([first])
    expect(second).not.toBe(first)
  })

  it('fails on an error answer without touching the current blob', async () => {
    const { toPlayableUrl } = await freshMedia()
    await toPlayableUrl('/sounds/breeze.mp3')
    fetchMock.mockResolvedValueOnce(new Response('Not Found', { status: 404, statusText: 'Not Found' }))
    await expect(toPlayableUrl('asset://localhost/%2Fmissing.mp3')).rejects.toThrow('404')
    expect(revoked).toEqual([])
    expect(made).toHaveLength(1)
  })

  it('keeps the newest track when an older load finishes last', async () => {
    const { toPlayableUrl } = await freshMedia()
    fetchMock.mockImplementation((input: string) => new Promise<Response>((resolve) => pending.set(input, resolve)))
    const older = toPlayableUrl('/sounds/music.mp3')
    const newer = toPlayableUrl('/sounds/breeze.mp3')
    await until(() => expect(pending.size).toBe(2))
    pending.get('/sounds/breeze.mp3')!(new Response('bell'))
    const bell = await newer
    pending.get('/sounds/music.mp3')!(new Response('music'))
    await expect(older).rejects.toThrow('overtaken')
    // The bell's blob stays alive; the late one was freed at once.
    expect(revoked).not.toContain(bell)
    expect(revoked).toHaveLength(1)
  })

  it('plays a sound kept ready without loading it again, and loads one no longer kept', async () => {
    const { keepReady, toPlayableUrl } = await freshMedia()
    keepReady(['/sounds/breeze.mp3', 'asset://localhost/%2Fhome%2Fa.mp3', 'https://www.sodrin.com.tr/a.mp3'])
    // Only the shell's own addresses are loaded ahead, each once.
    expect(fetchMock.mock.calls.map(([input]) => input)).toEqual(['/sounds/breeze.mp3', 'asset://localhost/%2Fhome%2Fa.mp3'])
    await toPlayableUrl('/sounds/breeze.mp3')
    await toPlayableUrl('/sounds/breeze.mp3')
    expect(fetchMock).toHaveBeenCalledTimes(2)

    // Kept again with one sound changed: the unchanged one is not reloaded.
    keepReady(['/sounds/breeze.mp3', '/sounds/vibes.mp3'])
    expect(fetchMock.mock.calls.map(([input]) => input).slice(2)).toEqual(['/sounds/vibes.mp3'])
    await toPlayableUrl('asset://localhost/%2Fhome%2Fa.mp3')
    expect(fetchMock.mock.calls.map(([input]) => input).slice(3)).toEqual(['asset://localhost/%2Fhome%2Fa.mp3'])
  })

  it('loads a sound when it plays if loading it ahead failed', async () => {
    const { keepReady, toPlayableUrl } = await freshMedia()
    fetchMock.mockResolvedValueOnce(new Response('', { status: 404, statusText: 'Not Found' }))
    keepReady(['/sounds/breeze.mp3'])
    const url = await toPlayableUrl('/sounds/breeze.mp3')
    expect(url).toBe(made.at(-1))
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })
})

describe('warmUpPlayback', () => {
  let revoked: string[]

  beforeEach(() => {
    revoked = []
    FakeAudio.install()
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: string) => new Response(`bytes of ${input}`, { status: 200 })),
    )
    vi.spyOn(URL, 'createObjectURL').mockImplementation(() => 'blob:app://localhost/warm')
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url: string) => void revoked.push(url))
  })

  afterEach(() => {
    vi.unstubAllGlobals()
  })

  it.each(['canplay', 'error'])('loads a muted element never played, and lets it go on %s', async (outcome) => {
    const { keepReady, warmUpPlayback } = await freshMedia()
    keepReady(['/sounds/breeze.mp3'])
    const warming = warmUpPlayback('/sounds/breeze.mp3')
    await until(() => expect(FakeAudio.last.load).toHaveBeenCalledTimes(1))
    const audio = FakeAudio.last as FakeAudio & { muted?: boolean; preload?: string }
    expect([audio.src, audio.muted, audio.preload]).toEqual(['blob:app://localhost/warm', true, 'auto'])
    // The kept bytes are used; nothing is fetched a second time.
    expect(fetch).toHaveBeenCalledTimes(1)
    expect(revoked).toEqual([])

    audio.emit(outcome)
    await warming
    expect(audio.play).not.toHaveBeenCalled()
    expect(audio.src).toBe('')
    expect(audio.load).toHaveBeenCalledTimes(2)
    expect(revoked).toEqual(['blob:app://localhost/warm'])
  })

  it('builds one pipeline a page, and none for an address the element loads itself', async () => {
    const media = await freshMedia()
    await media.warmUpPlayback('https://www.sodrin.com.tr/a.mp3')
    expect(FakeAudio.instances).toEqual([])

    const first = media.warmUpPlayback('/sounds/breeze.mp3')
    await until(() => expect(FakeAudio.instances).toHaveLength(1))
    FakeAudio.last.emit('canplay')
    await first
    await media.warmUpPlayback('/sounds/vibes.mp3')
    expect(FakeAudio.instances).toHaveLength(1)
  })
})
