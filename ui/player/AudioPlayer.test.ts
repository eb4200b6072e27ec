import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { installIcons } from '@/theme/icons'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { useAudioPlayerStore } from './audioPlayer'
import AudioPlayer from './AudioPlayer.vue'

vi.mock('@/native/media', () => import('@/test-utils/media'))

let wrapper: VueWrapper | null = null

function draw() {
  wrapper = mount(AudioPlayer, { global: { plugins: [{ install: (app) => installIcons(app) }] } })
  return wrapper
}

async function load(store: ReturnType<typeof useAudioPlayerStore>, seconds?: number): Promise<FakeAudio> {
  const loading = store.setTrack({ id: 0, filePath: '/sounds/vibes.mp3', title: 'exit', volume: 80 })
  await flushPromises()
  const audio = FakeAudio.last
  if (seconds !== undefined) {
    audio.loaded(seconds)
    await loading
  }
  return audio
}

beforeEach(() => {
  FakeAudio.install()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.unstubAllGlobals()
})

describe('header audio player', () => {
  it('draws only while a track is loaded', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    expect(view.find('[data-testid="header-player"]').exists()).toBe(false)
    const audio = await load(store, 30)
    expect(view.find('[data-testid="header-player-title"]').text()).toBe('exit')
    // The bell's sound ends by itself: the player stops and the control goes.
    audio.emit('ended')
    await flushPromises()
    expect(view.find('[data-testid="header-player"]').exists()).toBe(false)
  })

  it('reads 00:00 / 00:00 with an empty bar until the metadata arrives', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    const audio = await load(store)
    expect(view.find('[data-testid="header-player-time"]').text()).toBe('00:00 / 00:00')
    expect(view.find('[data-testid="header-player-progress"] div').attributes('style')).toContain('width: 0%')
    audio.loaded(185)
    audio.currentTime = 61
    audio.emit('timeupdate')
    await flushPromises()
    expect(view.find('[data-testid="header-player-time"]').text()).toBe('01:01 / 03:05')
  })

  it('moves the fill over 500 ms in a step for each pixel it grows, never more than 30 a second', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    const audio = await load(store, 30)
    // A 300-pixel bar: a 30-second bell fills 10 pixels a second.
    Object.defineProperty(view.find('[data-testid="header-player-progress"]').element, 'clientWidth', { value: 300 })
    const fill = () => (view.find('[data-testid="header-player-fill"]').element as HTMLElement).style
    audio.currentTime = 0.3
    audio.emit('timeupdate')
    await flushPromises()
    expect(fill().width).toBe('1%')
    expect(fill().transitionTimingFunction).toBe('steps(3, end)')
    store.seek(15)
    await flushPromises()
    expect(fill().width).toBe('50%')
    expect(fill().transitionTimingFunction).toBe('steps(15, end)')
  })

  it("seeks to the middle of a 3-minute track on a click at the bar's middle", async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    await load(store, 180)
    const bar = view.find('[data-testid="header-player-progress"]')
    vi.spyOn(bar.element, 'getBoundingClientRect').mockReturnValue({ left: 100, width: 200 } as DOMRect)
    await bar.trigger('click', { clientX: 200 })
    expect(store.currentTime).toBe(90)
  })

  it('mutes with the icon and restores the volume from before', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    await load(store, 30)
    store.setVolume(64)
    await flushPromises()
    const mute = view.find('[data-testid="header-player-mute"]')
    await mute.trigger('click')
    expect(store.volume).toBe(0)
    await mute.trigger('click')
    expect(store.volume).toBe(64)

    const slider = view.find('[data-testid="header-player-volume"]')
    await slider.setValue('40')
    await slider.setValue('0')
    expect(store.volume).toBe(0)
    await mute.trigger('click')
    expect(store.volume).toBe(40)
  })

  it('restores 75 when nothing above 0 was set since it was drawn', async () => {
    const store = useAudioPlayerStore()
    await load(store, 30)
    store.setVolume(0)
    const view = draw()
    await flushPromises()
    await view.find('[data-testid="header-player-mute"]').trigger('click')
    expect(store.volume).toBe(75)
  })

  it('toggles repeat and play, and a disabled player refuses to start', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    const audio = await load(store, 30)
    await view.find('[data-testid="header-player-loop"]').trigger('click')
    expect(store.loop).toBe(true)
    expect(audio.loop).toBe(true)

    store.isDisablePlayer = true
    await view.find('[data-testid="header-player-toggle"]').trigger('click')
    await flushPromises()
    expect(console.log).toHaveBeenCalledWith('[FooterAudioPlayer] togglePlayPause called')
    expect(console.warn).toHaveBeenCalledWith('[AudioPlayer] Player devre dışı, çalma engellendi.')
    expect(audio.play).not.toHaveBeenCalled()

    store.isDisablePlayer = false
    await view.find('[data-testid="header-player-toggle"]').trigger('click')
    await flushPromises()
    expect(store.isPlaying).toBe(true)
    await view.find('[data-testid="header-player-toggle"]').trigger('click')
    expect(store.isPlaying).toBe(false)

    await view.find('[data-testid="header-player-stop"]').trigger('click')
    expect(store.currentTrack).toBeNull()
  })

  it('lets the stopped track go with its source, so a long track holds nothing after Stop', async () => {
    const store = useAudioPlayerStore()
    const view = draw()
    const audio = await load(store, 3600)
    await store.play()
    const next = vi.fn()
    store.onTrackEnded(next)
    await view.find('[data-testid="header-player-stop"]').trigger('click')
    expect(store.currentTrack).toBeNull()
    expect(store.isPlaying).toBe(false)
    expect(audio.pause).toHaveBeenCalled()
    expect(audio.src).toBe('')
    expect(audio.load).toHaveBeenCalledTimes(2)
    // The element let go no longer reaches the player.
    audio.emit('ended')
    expect(next).not.toHaveBeenCalled()
  })
})
