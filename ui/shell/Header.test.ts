import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { i18n, setI18nLocale } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes } from '@/test-utils/native'
import usFlagUrl from '@/assets/us.svg'
import trFlagUrl from '@/assets/tr.svg'
import { dragAction } from '@/native/window'
import Header from './Header.vue'

vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => ({ toPlayableUrl: vi.fn(async (address: string) => address) }))

let wrapper: VueWrapper | null = null

function draw(props: { isSeenLogo?: boolean } = {}): VueWrapper {
  wrapper = mount(Header, {
    props,
    attachTo: document.body,
    global: { plugins: [i18n, { install: (app) => installIcons(app) }] },
  })
  return wrapper
}

beforeEach(() => {
  localStorage.clear()
  for (const command of ['minimize', 'toggle_maximize', 'close']) {
    nativeFakes().onCommand(`plugin:window|${command}`, () => null)
  }
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setI18nLocale('tr')
})

describe('Header', () => {
  it('toggles the theme menu with its button and closes it on a click elsewhere', async () => {
    const view = draw()
    const button = view.find('[data-testid="theme-button"]')
    await button.trigger('click')
    expect(view.find('[data-testid="theme-menu"]').exists()).toBe(true)
    await button.trigger('click')
    expect(view.find('[data-testid="theme-menu"]').exists()).toBe(false)

    await button.trigger('click')
    document.body.click()
    await flushPromises()
    expect(view.find('[data-testid="theme-menu"]').exists()).toBe(false)
  })

  it('sets the chosen theme, remembers it and closes the menu', async () => {
    const view = draw()
    await view.find('[data-testid="theme-button"]').trigger('click')
    await view.find('[data-testid="theme-light"]').trigger('click')
    expect(document.documentElement.getAttribute('data-theme')).toBe('light')
    expect(localStorage.getItem('theme')).toBe('light')
    expect(view.find('[data-testid="theme-menu"]').exists()).toBe(false)
    expect(view.find('[data-testid="theme-button"]').attributes('aria-label')).toBe('light')
  })

  it('switches the language to English and shows EN with the United States flag', async () => {
    const view = draw()
    const button = view.find('[data-testid="language-button"]')
    expect(button.text()).toBe('TR')
    expect(button.find('img').attributes('src')).toBe(trFlagUrl)
    await button.trigger('click')
    await view.find('[data-testid="language-en"]').trigger('click')
    expect(button.text()).toBe('EN')
    expect(button.find('img').attributes('src')).toBe(usFlagUrl)
    expect(view.find('[data-testid="language-menu"]').exists()).toBe(false)
    await view.find('[data-testid="theme-button"]').trigger('click')
    expect(view.find('[data-testid="theme-dark"]').text()).toBe('Dark')
  })

  it('asks the shell to minimise, toggle maximise and close the window', async () => {
    const view = draw()
    await view.find('[data-testid="window-minimize"]').trigger('click')
    await view.find('[data-testid="window-maximize"]').trigger('click')
    await view.find('[data-testid="window-close"]').trigger('click')
    await flushPromises()
    const calls = nativeFakes()
      .invokes.map((call) => call.cmd)
      .filter((cmd) => cmd.startsWith('plugin:window|'))
    expect(calls).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close'])
  })

  it.each([
    ['the empty middle of the bar moves the window', '.app-header > div.flex-1', 'drag'],
    ["the header player's progress bar seeks instead", '[data-testid="header-player-progress"]', null],
    ['its volume slider sets the volume instead', '[data-testid="header-player-volume"]', null],
  ])('a press on %s', async (_, selector, action) => {
    const { useAudioPlayerStore } = await import('@/player/audioPlayer')
    useAudioPlayerStore().currentTrack = { id: 0, filePath: '/sounds/breeze.mp3', title: 'Teneffüs', volume: 70 }
    const view = draw({ isSeenLogo: false })
    await flushPromises()
    const seen: (string | null)[] = []
    const listener = (event: MouseEvent) => seen.push(dragAction(event))
    document.addEventListener('mousedown', listener)
    view.find(selector).element.dispatchEvent(new MouseEvent('mousedown', { button: 0, bubbles: true }))
    document.removeEventListener('mousedown', listener)
    expect(seen).toEqual([action])
  })

  it('marks the bar as the drag region and shows the player instead of the logo when asked', async () => {
    const withLogo = draw()
    expect(withLogo.find('header').attributes()).toHaveProperty('data-tz-drag-region')
    expect(withLogo.find('header > img').exists()).toBe(true)
    withLogo.unmount()
    const withPlayer = draw({ isSeenLogo: false })
    expect(withPlayer.find('header > img').exists()).toBe(false)
  })
})
