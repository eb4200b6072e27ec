import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { until } from '@/test-utils/settle'

type Media = typeof import('./media')

// Each test gets a fresh module, so the one object URL slot starts empty.
async function freshMedia(): Promise<Media> {
  vi.resetModules()
  return import('./media')
}

/** The bytes a data: URL holds, as text. */
function textOf(url: string): string {
  const comma = url.indexOf(',')
  return new TextDecoder().decode(Uint8Array.from(atob(url.slice(comma + 1)), (c) => c.charCodeAt(0)))
}

describe('toPlayableUrl', () => {
  let pending: Map<string, (response: Response) => void>
  const fetchMock = vi.fn<(input: string) => Promise<Response>>()

  beforeEach(() => {
    pending = new Map()
    fetchMock.mockReset()
    fetchMock.mockImplementation(async (input: string) => new Response(`bytes of ${input}`, { status: 200 }))
    vi.stubGlobal('fetch', fetchMock)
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

  it.each(['/sounds/breeze.mp3', 'app://localhost/sounds/vibes.mp3'])(
    'fetches the embedded sound %s into a data: URL of its bytes',
    async (address) => {
      const { toPlayableUrl } = await freshMedia()
      const url = await toPlayableUrl(address)
      expect(fetchMock).toHaveBeenCalledWith(address)
      expect(url).toMatch(/^data:[^,]*;base64,/)
      expect(textOf(url)).toBe(`bytes of ${address}`)
    },
  )

  it.each([
    ['asset://localhost/%2Fhome%2Fzil%2Fm%C3%BCzik.mp3', 'file:///home/zil/m%C3%BCzik.mp3'],
    ['asset://localhost/%2Fmedia%2Fusb%2F60%20dk%20%231%3F.ogg', 'file:///media/usb/60%20dk%20%231%3F.ogg'],
    [
      'asset://localhost/%2Fhome%2Fzil%2F.local%2Fshare%2Fcom.sodrin.zil%2Fsounds%2Fa.wav',
      'file:///home/zil/.local/share/com.sodrin.zil/sounds/a.wav',
    ],
  ])('hands the local file %s over as %s once the scheme has answered one byte of it', async (address, fileUrl) => {
    const { toPlayableUrl } = await freshMedia()
    fetchMock.mockResolvedValueOnce(new Response('I', { status: 206 }))
    await expect(toPlayableUrl(address)).resolves.toBe(fileUrl)
    expect(fetchMock).toHaveBeenCalledWith(address, { headers: { Range: 'bytes=0-0' } })
  })

  it.each([
    [403, 'Forbidden'],
    [404, 'Not Found'],
  ])('hands over no local file the scheme answers %i for', async (status, statusText) => {
    const { toPlayableUrl } = await freshMedia()
    fetchMock.mockResolvedValueOnce(new Response(statusText, { status, statusText }))
    await expect(toPlayableUrl('asset://localhost/%2Fetc%2Fshadow')).rejects.toThrow(String(status))
  })

  it('keeps the type the sound was served with', async () => {
    const { toPlayableUrl } = await freshMedia()
    const sound = new Uint8Array([0x49, 0x44, 0x33, 3, 0, 0, 0xff, 0xfb, 0x90])
    fetchMock.mockResolvedValueOnce(new Response(sound, { headers: { 'content-type': 'audio/mpeg' } }))
    const url = await toPlayableUrl('/sounds/breeze.mp3')
    expect(url.slice(0, url.indexOf(','))).toBe('data:audio/mpeg;base64')
    expect(Uint8Array.from(atob(url.slice(url.indexOf(',') + 1)), (c) => c.charCodeAt(0))).toEqual(sound)
  })

  it('fails on an error answer, and plays the next sound as before', async () => {
    const { toPlayableUrl } = await freshMedia()
    fetchMock.mockResolvedValueOnce(new Response('Not Found', { status: 404, statusText: 'Not Found' }))
    await expect(toPlayableUrl('asset://localhost/%2Fmissing.mp3')).rejects.toThrow('404')
    expect(textOf(await toPlayableUrl('/sounds/breeze.mp3'))).toBe('bytes of /sounds/breeze.mp3')
  })

  it('keeps the newest track when an older load finishes last', async () => {
    const { toPlayableUrl } = await freshMedia()
    fetchMock.mockImplementation((input: string) => new Promise<Response>((resolve) => pending.set(input, resolve)))
    const older = toPlayableUrl('/sounds/music.mp3')
    const newer = toPlayableUrl('/sounds/breeze.mp3')
    await until(() => expect(pending.size).toBe(2))
    pending.get('/sounds/breeze.mp3')!(new Response('bell'))
    expect(textOf(await newer)).toBe('bell')
    pending.get('/sounds/music.mp3')!(new Response('music'))
    await expect(older).rejects.toThrow('overtaken')
  })

  it('plays a sound kept ready without loading it again, and loads one no longer kept', async () => {
    const { keepReady, toPlayableUrl } = await freshMedia()
    keepReady(['/sounds/breeze.mp3', 'asset://localhost/%2Fhome%2Fa.mp3', 'https://www.sodrin.com.tr/a.mp3'])
    // Only the embedded sounds are loaded ahead, each once: a local file is read as it plays.
    expect(fetchMock.mock.calls.map(([input]) => input)).toEqual(['/sounds/breeze.mp3'])
    expect(textOf(await toPlayableUrl('/sounds/breeze.mp3'))).toBe('bytes of /sounds/breeze.mp3')
    await toPlayableUrl('/sounds/breeze.mp3')
    expect(fetchMock).toHaveBeenCalledTimes(1)

    // Kept again with one sound changed: the unchanged one is not reloaded.
    keepReady(['/sounds/breeze.mp3', '/sounds/vibes.mp3'])
    expect(fetchMock.mock.calls.map(([input]) => input).slice(1)).toEqual(['/sounds/vibes.mp3'])
    await toPlayableUrl('/sounds/vibes.mp3')
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })

  it('loads a sound when it plays if loading it ahead failed', async () => {
    const { keepReady, toPlayableUrl } = await freshMedia()
    fetchMock.mockResolvedValueOnce(new Response('', { status: 404, statusText: 'Not Found' }))
    keepReady(['/sounds/breeze.mp3'])
    const url = await toPlayableUrl('/sounds/breeze.mp3')
    expect(textOf(url)).toBe('bytes of /sounds/breeze.mp3')
    expect(fetchMock).toHaveBeenCalledTimes(2)
  })
})

describe('warmUpPlayback', () => {
  beforeEach(() => {
    FakeAudio.install()
    vi.stubGlobal(
      'fetch',
      vi.fn(async (input: string) => new Response(`bytes of ${input}`, { status: 200 })),
    )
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
    expect([textOf(audio.src), audio.muted, audio.preload]).toEqual(['bytes of /sounds/breeze.mp3', true, 'auto'])
    // The kept sound is used; nothing is fetched a second time.
    expect(fetch).toHaveBeenCalledTimes(1)

    audio.emit(outcome)
    await warming
    expect(audio.play).not.toHaveBeenCalled()
    expect(audio.src).toBe('')
    expect(audio.load).toHaveBeenCalledTimes(2)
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
