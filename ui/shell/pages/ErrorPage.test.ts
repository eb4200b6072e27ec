import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, type Router } from 'vue-router'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import { fetch } from '@/native/http'
import { getVersion } from '@/native/app'
import { until } from '@/test-utils/settle'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => ({ toPlayableUrl: vi.fn(async (address: string) => address) }))
vi.mock('@/native/http', () => ({ fetch: vi.fn() }))
vi.mock('@/native/app', () => ({ getVersion: vi.fn() }))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the frame's module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  // The setup page, which the retry opens, is loaded on its first visit.
  await Promise.all([import('./ErrorPage.vue'), import('@/setup/SetupPage.vue')])
}, 60_000)

const institution = institutionSettings()

let wrapper: VueWrapper | null = null

function serviceAnswers(version: string): void {
  vi.mocked(fetch).mockImplementation(async () => Response.json({ version }))
}

async function open(path: string, { withSettings = false } = {}) {
  const db = await startRun(() => import('@/db'))
  if (withSettings) await db.saveAppSettings(institution)
  const { createAppRouter } = await import('@/shell/router')
  const { default: ErrorPage } = await import('./ErrorPage.vue')
  // Loaded here, so that the router's first opening of the setup page
  // answers from the module cache rather than from the disk.
  await import('@/setup/SetupPage.vue')
  const { useAudioPlayerStore } = await import('@/player/audioPlayer')
  const router: Router = createAppRouter(createMemoryHistory())
  await router.push(path)
  const player = useAudioPlayerStore()
  player.isDisablePlayer = true
  wrapper = mount(ErrorPage, { global: { plugins: [router, i18n, { install: (app) => installIcons(app) }] } })
  await flushPromises()
  const button = () => wrapper!.find('[data-testid="error-action"]')
  return { router, player, view: wrapper, button }
}

beforeEach(() => {
  vi.mocked(getVersion).mockResolvedValue('2.1.0')
  serviceAnswers('2.1.0')
  nativeFakes().onCommand('plugin:opener|open_url', () => null)
  nativeFakes().onCommand('exit_app', () => null)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('ErrorPage', () => {
  it.each([
    ['/error?type=no-internet', 'no-internet', 'İnternet Bağlantı Hatası', 'Tekrar Dene'],
    ['/error?type=server-error', 'server-error', 'Servis Bağlantı Hatası', 'Tekrar Dene'],
    ['/error?type=update', 'update', 'Tavrel Zil Güncelleme', 'Güncel Sürümü İndir'],
    ['/error', 'no-internet', 'İnternet Bağlantı Hatası', 'Tekrar Dene'],
  ])('shows %s as the %s page', async (path, type, title, action) => {
    const { view, button } = await open(path)
    expect(view.find('[data-testid="error-page"]').attributes('data-error-type')).toBe(type)
    expect(view.find('h1').text()).toBe(title)
    expect(button().text()).toBe(action)
    expect(view.find('[data-testid="error-version"]').text()).toBe('Tavrel Zil @ 2.1.0')
  })

  it('shows a dash when the version cannot be read', async () => {
    vi.mocked(getVersion).mockRejectedValue('no version')
    const { view } = await open('/error?type=server-error')
    expect(view.find('[data-testid="error-version"]').text()).toBe('Tavrel Zil @ —')
    expect(console.log).toHaveBeenCalledWith('Error getting version')
  })

  it('retries the connection without a version check and goes on to the setup page once online', async () => {
    const online = vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    const { router, player, button } = await open('/error?type=no-internet')
    await button().trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('error')
    expect(player.isDisablePlayer).toBe(true)

    online.mockReturnValue(true)
    await button().trigger('click')
    await flushPromises()
    expect(player.isDisablePlayer).toBe(false)
    await until(() => expect(router.currentRoute.value.name).toBe('setup'))
    expect(fetch).not.toHaveBeenCalled()
  })

  it('stays on the server-error page while the service names another version, and opens home once it matches', async () => {
    serviceAnswers('2.2.0')
    const { router, player, button } = await open('/error?type=server-error', { withSettings: true })
    await button().trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.fullPath).toBe('/error?type=server-error')
    expect(player.isDisablePlayer).toBe(true)

    serviceAnswers('2.1.0')
    await button().trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('home')
    expect(player.isDisablePlayer).toBe(false)
  })

  it('is busy while a retry runs and ignores a second click meanwhile', async () => {
    let answer: (response: Response) => void = () => {}
    vi.mocked(fetch).mockImplementation(
      () =>
        new Promise((resolve) => {
          answer = resolve
        }),
    )
    const { button } = await open('/error?type=server-error')
    await button().trigger('click')
    expect(button().attributes()).toHaveProperty('disabled')
    await button().trigger('click')
    expect(fetch).toHaveBeenCalledTimes(1)
    answer(new Response('', { status: 500 }))
    await flushPromises()
    expect(button().attributes()).not.toHaveProperty('disabled')
  })

  it('follows a later gate run to the update page and offers its download, and keeps its type while it is left', async () => {
    serviceAnswers('2.2.0')
    const { router, view, button } = await open('/error?type=server-error', { withSettings: true })
    // A re-check of the gate finds a new version while the service error shows.
    await router.push({ name: 'error', query: { type: 'update' } })
    await flushPromises()
    expect(view.find('[data-testid="error-page"]').attributes('data-error-type')).toBe('update')
    expect(view.find('h1').text()).toBe('Tavrel Zil Güncelleme')
    expect(button().text()).toBe('Güncel Sürümü İndir')
    await button().trigger('click')
    expect(
      nativeFakes()
        .invokesOf('plugin:opener|open_url')
        .map((call) => call.args.url),
    ).toEqual(['http://127.0.0.1:53270/Bell/TavrelZil.rar'])

    // The page that fades out after a passing check goes on showing what it showed.
    await router.push('/')
    await flushPromises()
    expect(view.find('[data-testid="error-page"]').attributes('data-error-type')).toBe('update')
  })

  it('opens the download and ends the program a second later; a second click opens it again', async () => {
    const { button } = await open('/error?type=update')
    vi.useFakeTimers()
    await button().trigger('click')
    await vi.advanceTimersByTimeAsync(500)
    await button().trigger('click')
    const opened = nativeFakes()
      .invokesOf('plugin:opener|open_url')
      .map((call) => call.args.url)
    expect(opened).toEqual(['http://127.0.0.1:53270/Bell/TavrelZil.rar', 'http://127.0.0.1:53270/Bell/TavrelZil.rar'])
    expect(nativeFakes().invokesOf('exit_app')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(500)
    expect(nativeFakes().invokesOf('exit_app')).toHaveLength(1)
  })
})
