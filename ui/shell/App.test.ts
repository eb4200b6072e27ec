import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory } from 'vue-router'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import { fetch } from '@/native/http'
import { until } from '@/test-utils/settle'
import { institutionSettings } from '@/test-utils/fixtures'
import { useAudioPlayerStore } from '@/player/audioPlayer'
import { LoadingAudio, musicPath } from '@/playlists/testSupport'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => ({ toPlayableUrl: vi.fn(async (address: string) => address) }))
vi.mock('@/native/http', () => ({ fetch: vi.fn() }))
vi.mock('@/native/app', () => ({ getVersion: vi.fn(async () => '2.1.0') }))
// The frame is tested without the home page: its clock faces and next-bell
// count tick every second, and an hour of fake time would redraw them 3,600 times.
vi.mock('@/home/HomePage.vue', () => ({ default: { name: 'HomePage', render: () => null } }))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the frame's module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  // The error page is loaded on its first visit.
  await Promise.all([import('./App.vue'), import('./pages/ErrorPage.vue')])
}, 60_000)

const institution = institutionSettings()

const bellPayload = {
  bell_type: 'teacher',
  sound_file: 'public/sounds/wakeup.mp3',
  volume: 70,
  duration: 20,
  music_broadcast: false,
}

let wrapper: VueWrapper | null = null
// The start-up steps as they happen. The database reads are not native
// calls here, so each step notes which of the two reads had been made by then.
let steps: string[] = []

function read(table: string): boolean {
  return nativeFakes().statements.some((statement) => statement.kind === 'select' && new RegExp(`FROM ${table}\\b`).test(statement.sql))
}

function mark(step: string): void {
  steps.push(`${step} (preferences ${read('user_preferences') ? 'read' : 'unread'}, settings ${read('app_settings') ? 'read' : 'unread'})`)
}

function versionAnswer(version = '2.1.0'): void {
  vi.mocked(fetch).mockImplementation(async () => {
    mark('gate')
    return Response.json({ version })
  })
}

async function start({ firstLaunch = true, withSettings = true, settings = institution } = {}) {
  const db = await startRun(() => import('@/db'))
  if (withSettings) await db.saveAppSettings(settings)
  nativeFakes().onCommand('is_first_launch', () => {
    mark('is_first_launch')
    return firstLaunch
  })
  const listen = nativeFakes().commands.get('plugin:event|listen')!
  nativeFakes().onCommand('plugin:event|listen', (args) => {
    mark(`listen ${String(args.event)}`)
    return listen(args)
  })
  nativeFakes().onCommand('set_system_mute', () => null)
  nativeFakes().onCommand('set_system_volume', () => null)
  const { createAppRouter } = await import('./router')
  const { default: App } = await import('./App.vue')
  // Loaded here, so that the router's first opening of the error page
  // answers from the module cache rather than from the disk.
  await import('./pages/ErrorPage.vue')
  const router = createAppRouter(createMemoryHistory())
  await router.push('/')
  // The guard has read the settings for the first navigation; the frame's own reads come next.
  nativeFakes().statements = []
  wrapper = mount(App, {
    attachTo: document.body,
    global: { plugins: [router, i18n, { install: (app) => installIcons(app) }] },
  })
  return { router, view: wrapper, db }
}

function splashShown(): boolean {
  return document.body.querySelector('[data-testid="splash"]') !== null
}

beforeEach(() => {
  steps = []
  localStorage.clear()
  const setItem = Storage.prototype.setItem
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
    // Only the first write is the start-up's; every later useTheme writes the value again.
    if (key === 'theme' && !steps.some((step) => step.startsWith('theme'))) mark('theme')
    setItem.call(this, key, value)
  })
  versionAnswer()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('App start-up', () => {
  it('runs its steps in order and subscribes to the bell last', async () => {
    await start()
    await flushPromises()
    expect(steps).toEqual([
      'theme (preferences read, settings unread)',
      'is_first_launch (preferences read, settings read)',
      'gate (preferences read, settings read)',
      'listen app-resumed (preferences read, settings read)',
      'listen trigger-bell (preferences read, settings read)',
    ])
    expect(console.log).toHaveBeenCalledWith('[Bell] Event listener kuruldu.')
  })

  it('shows the splash until the gate has run, and a bell announced meanwhile is not heard', async () => {
    let answer: (response: Response) => void = () => {}
    vi.mocked(fetch).mockImplementation(
      () =>
        new Promise((resolve) => {
          answer = resolve
        }),
    )
    await start()
    await flushPromises()
    expect(splashShown()).toBe(true)
    expect(document.body.textContent).toContain('Lütfen bekleyiniz ...')
    expect(nativeFakes().emitEvent('trigger-bell', bellPayload)).toBe(0)

    answer(Response.json({ version: '2.1.0' }))
    await flushPromises()
    expect(splashShown()).toBe(false)
    expect(document.body.querySelector('[data-layout="admin-panel"]')).not.toBeNull()
    expect(document.body.querySelector('[data-testid="bell-overlay"]')).toBeNull()
    expect(nativeFakes().invokesOf('set_system_mute')).toHaveLength(0)
  })

  it('shows the no-internet page in the empty layout after a first start offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    const { router } = await start()
    await until(() => expect(router.currentRoute.value.fullPath).toBe('/error?type=no-internet'))
    expect(document.body.querySelector('[data-layout="empty"]')).not.toBeNull()
    expect(document.body.querySelector('[data-error-type="no-internet"]')).not.toBeNull()
    expect(fetch).not.toHaveBeenCalled()
  })

  it('runs no gate when the page is reloaded in the same process', async () => {
    await start({ firstLaunch: false })
    await flushPromises()
    expect(splashShown()).toBe(false)
    expect(fetch).not.toHaveBeenCalled()
  })

  it.each([
    [null, 'dark'],
    ['', 'dark'],
    ['blue', 'dark'],
    ['light', 'light'],
  ])('applies the stored theme %j as %s and writes it back', async (stored, shown) => {
    if (stored !== null) localStorage.setItem('theme', stored)
    await start({ firstLaunch: false })
    await flushPromises()
    expect(document.documentElement.getAttribute('data-theme')).toBe(shown)
    expect(localStorage.getItem('theme')).toBe(shown)
  })

  it('rings a bell once started and unsubscribes when removed', async () => {
    await start({ firstLaunch: false })
    await flushPromises()
    expect(nativeFakes().emitEvent('trigger-bell', bellPayload)).toBe(1)
    await flushPromises()
    expect(document.body.querySelector('[data-testid="bell-overlay-type"]')?.textContent).toBe('Öğretmen Zili')
    expect(
      nativeFakes()
        .invokesOf('set_system_volume')
        .map((call) => call.args),
    ).toEqual([{ volume: 80 }])

    document.body.querySelector<HTMLElement>('[data-testid="bell-overlay-stop"]')?.click()
    await flushPromises()
    expect(document.body.querySelector('[data-testid="bell-overlay"]')).toBeNull()
    expect(nativeFakes().invokesOf('set_system_mute').at(-1)?.args).toEqual({ muted: true })

    wrapper!.unmount()
    wrapper = null
    expect(nativeFakes().emitEvent('trigger-bell', bellPayload)).toBe(0)
    expect(nativeFakes().emitEvent('app-resumed', null)).toBe(0)
  })

  it('re-creates the page when the route name changes even if the component is the same', async () => {
    const { router } = await start({ firstLaunch: false })
    await flushPromises()
    const page = () => document.body.querySelector('main .page-content')
    const transition = document.body.querySelector('main > transition-stub')
    expect(transition?.getAttribute('name')).toBe('router-fade-up')
    expect(transition?.getAttribute('mode')).toBe('out-in')

    await router.push('/settings')
    await flushPromises()
    const first = page()
    expect(first?.textContent).toContain('Genel Ayarlar')
    await router.push('/settings/settings')
    await flushPromises()
    expect(page()).not.toBeNull()
    expect(page()).not.toBe(first)
  })
})

describe('night check', () => {
  it.each([
    { time: '21:59', hour: 21, minute: 59, runs: false },
    { time: '22:00', hour: 22, minute: 0, runs: true },
    { time: '06:59', hour: 6, minute: 59, runs: true },
    { time: '07:00', hour: 7, minute: 0, runs: false },
  ])('on a focus at $time runs the gate: $runs', async ({ hour, minute, runs }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 11, 21, 12, 0))
    await start({ firstLaunch: false })
    await flushPromises()
    vi.setSystemTime(new Date(2026, 11, 21, hour, minute))
    nativeFakes().emitEvent('app-resumed', null)
    await flushPromises()
    expect(vi.mocked(fetch).mock.calls.length).toBe(runs ? 1 : 0)
  })

  it.each([
    { time: '20:59', hour: 20, minute: 59, runs: false },
    { time: '21:00', hour: 21, minute: 0, runs: true },
    { time: '05:59', hour: 5, minute: 59, runs: true },
    { time: '06:00', hour: 6, minute: 0, runs: false },
  ])('an hour after a start at $time the timer runs the gate: $runs', async ({ hour, minute, runs }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 11, 21, hour, minute))
    await start({ firstLaunch: false })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(3_599_999)
    expect(fetch).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await flushPromises()
    expect(vi.mocked(fetch).mock.calls.length).toBe(runs ? 1 : 0)
  })

  it('switches the player off and shows the error page when a night check fails', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 11, 21, 23, 0))
    const { router } = await start({ firstLaunch: false })
    await flushPromises()
    versionAnswer('2.2.0')
    nativeFakes().emitEvent('app-resumed', null)
    await until(() => expect(router.currentRoute.value.fullPath).toBe('/error?type=update'))
    // While the error page is shown no bell rings.
    nativeFakes().emitEvent('trigger-bell', bellPayload)
    await flushPromises()
    expect(nativeFakes().invokesOf('set_system_mute')).toHaveLength(0)
    expect(console.log).toHaveBeenCalledWith('[Bell] Error sayfasında, zil tetiklenmedi')
  })
})

describe('night check failures', () => {
  it('logs a gate run that fails from the hourly timer or a focus, and leaves no rejection unhandled', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 11, 21, 23, 0))
    const unhandled: unknown[] = []
    const onUnhandled = (reason: unknown) => unhandled.push(reason)
    process.on('unhandledRejection', onUnhandled)
    try {
      await start({ firstLaunch: false })
      await flushPromises()
      const failure = new Error('the online flag cannot be read')
      vi.spyOn(navigator, 'onLine', 'get').mockImplementation(() => {
        throw failure
      })
      nativeFakes().emitEvent('app-resumed', null)
      await flushPromises()
      await vi.advanceTimersByTimeAsync(3_600_000)
      // Node reports an unhandled rejection only after a turn of its event loop.
      await new Promise((resolve) => setImmediate(resolve))
      const logged = vi.mocked(console.error).mock.calls.filter(([line]) => line === '[App] Çevrimiçi denetim hatası:')
      expect(logged).toEqual([
        ['[App] Çevrimiçi denetim hatası:', failure],
        ['[App] Çevrimiçi denetim hatası:', failure],
      ])
      expect(unhandled).toEqual([])
    } finally {
      process.off('unhandledRejection', onUnhandled)
    }
  })
})

describe('error page re-check', () => {
  it('follows a re-check that finds a new version, and asks the service once a minute there as on the service error page', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(new Date(2026, 11, 21, 23, 0))
    const { router } = await start({ firstLaunch: false })
    await flushPromises()
    vi.mocked(fetch).mockImplementation(async () => new Response('', { status: 500 }))
    nativeFakes().emitEvent('app-resumed', null)
    await until(() => expect(router.currentRoute.value.fullPath).toBe('/error?type=server-error'))
    const shownType = () => document.body.querySelector('[data-testid="error-page"]')?.getAttribute('data-error-type')
    const action = () => document.body.querySelector('[data-testid="error-action"]')?.textContent?.trim()
    expect(shownType()).toBe('server-error')

    const asked = () => vi.mocked(fetch).mock.calls.length
    const before = asked()
    await vi.advanceTimersByTimeAsync(3 * 60_000)
    expect(asked() - before).toBe(3)

    versionAnswer('2.2.0')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(router.currentRoute.value.fullPath).toBe('/error?type=update')
    expect(shownType()).toBe('update')
    expect(action()).toBe('Güncel Sürümü İndir')

    const onUpdatePage = asked()
    await vi.advanceTimersByTimeAsync(3 * 60_000)
    expect(asked() - onUpdatePage).toBe(3)
    expect(shownType()).toBe('update')
  })
})

describe('break music', () => {
  afterEach(() => vi.unstubAllGlobals())

  it.each([
    { playlist: 'an active playlist', active: true, plays: 'teneffüs', muted: false },
    { playlist: 'no active playlist', active: false, plays: null, muted: true },
  ])('after an exit bell with music the frame hands over to $playlist', async ({ active, plays, muted }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
    LoadingAudio.install()
    const { db } = await start({ firstLaunch: false, settings: institutionSettings({ musicBroadcastEnabled: true }) })
    await flushPromises()
    const playlist = await db.createPlaylist('Teneffüs')
    await db.addPlaylistTrack(playlist.id, 'teneffüs', musicPath('teneffüs'))
    if (active) await db.setActivePlaylist(playlist.id)
    const player = useAudioPlayerStore()

    nativeFakes().emitEvent('trigger-bell', { ...bellPayload, bell_type: 'exit', duration: 3, music_broadcast: true })
    await vi.advanceTimersByTimeAsync(3000)
    expect(player.currentTrack).toBeNull()
    const mutedAtBellEnd = nativeFakes()
      .invokesOf('set_system_mute')
      .filter((call) => call.args.muted === true)
    expect(mutedAtBellEnd).toHaveLength(0)

    await vi.advanceTimersByTimeAsync(2000)
    await until(() => expect(player.currentTrack?.title ?? null).toBe(plays))
    await until(() => {
      const mutes = nativeFakes()
        .invokesOf('set_system_mute')
        .filter((call) => call.args.muted === true)
      expect(mutes).toHaveLength(muted ? 1 : 0)
    })
    if (plays !== null) expect(player.isPlaying).toBe(true)
  })
})
