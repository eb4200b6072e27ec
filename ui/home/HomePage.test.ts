import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import { MAKER_SITE_URL, PARTNER_SITE_URL } from '@/config'
import type { ScheduleTime } from '@/db'
import { institutionSettings } from '@/test-utils/fixtures'
import { CLOCK_TICK_LATE_MS } from './useClockTick'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./HomePage.vue')
}, 60_000)

const SUNDAY = 6

const institution = institutionSettings({ institutionName: 'Gazi Lisesi', logo: 'data:image/png;base64,iVBORw0KGgo=' })

function period(rowNumber: number, times: Partial<ScheduleTime>): ScheduleTime {
  return {
    dayOfWeek: SUNDAY,
    rowNumber,
    isActive: true,
    entryTime: '',
    teacherTime: '',
    exitTime: '',
    musicBroadcast: false,
    ...times,
  }
}

class SilentResizeObserver {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

let wrapper: VueWrapper | null = null

/** A fresh start of the program with this timetable and stored clock, then the home page. */
async function openHome({ rows = [] as ScheduleTime[], clock = '' } = {}) {
  const db = await startRun(() => import('@/db'))
  await db.saveAppSettings(institution)
  if (rows.length > 0) await db.saveScheduleTimes(SUNDAY, rows)
  if (clock) await db.savePreferences({ selectedClock: clock })
  const { useThemeStore } = await import('@/stores/clockPreference')
  await useThemeStore().loadPreferences()
  const { default: HomePage } = await import('./HomePage.vue')
  wrapper = mount(HomePage, { attachTo: document.body, global: { plugins: [i18n, { install: (app) => installIcons(app) }] } })
  await flushPromises()
  return { db, view: wrapper }
}

const face = (view: VueWrapper) => view.find('[data-testid="home-clock"] [data-clock]').attributes('data-clock')
const cardTexts = (view: VueWrapper) =>
  ['next-bell', 'next-bell-time', 'remaining'].map((name) => view.find(`[data-testid="home-${name}"]`).text())

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] })
  vi.stubGlobal('ResizeObserver', SilentResizeObserver)
  nativeFakes().onCommand('plugin:opener|open_url', () => null)
  i18n.global.locale.value = 'tr'
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('HomePage', () => {
  it('shows the institution and the next bell, and says so when no bell is left today', async () => {
    vi.setSystemTime(new Date(2026, 11, 20, 9, 59, 58, CLOCK_TICK_LATE_MS))
    const { view } = await openHome({ rows: [period(3, { entryTime: '10:00' })] })
    expect(view.find('[data-testid="home-institution"]').text()).toBe('Gazi Lisesi')
    expect(view.find('[data-testid="home-logo"]').attributes('src')).toBe(institution.logo)
    expect(cardTexts(view)).toEqual(['3. Ders Giriş ZiliSıradaki Zil', '10:00Sıradaki Zil Saati', '00:02Sıradaki Zile Kalan Süre'])

    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(cardTexts(view)).toEqual(Array(3).fill('Bugün başka zil yok'))
    expect(view.findAll('[data-testid="home-card-none"]').every((none) => none.classes('italic'))).toBe(true)
  })

  it.each([
    ['', 'Clock01'],
    ['Clock02', 'Clock02'],
    ['Clock03', 'Clock03'],
    ['Clock09', 'Clock01'],
  ])('shows the stored face %j as %s', async (stored, shown) => {
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    const { view } = await openHome({ clock: stored })
    expect(face(view)).toBe(shown)
  })

  it('changes and stores the face from the picker, which stays open, and keeps it after a restart', async () => {
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    const { db, view } = await openHome()
    await view.find('[data-testid="home-clock-picker-open"]').trigger('click')
    const items = () => [...document.body.querySelectorAll<HTMLElement>('.clock-item')]
    expect(items().map((item) => item.dataset.face)).toEqual(['Clock01', 'Clock03', 'Clock02'])
    expect(items().map((item) => item.querySelector('[data-clock]')?.getAttribute('data-clock'))).toEqual(['Clock01', 'Clock03', 'Clock02'])
    expect(
      items()
        .filter((item) => item.classList.contains('selected'))
        .map((item) => item.dataset.face),
    ).toEqual(['Clock01'])

    items()[1]!.click()
    await flushPromises()
    expect(face(view)).toBe('Clock03')
    expect(
      items()
        .filter((item) => item.classList.contains('selected'))
        .map((item) => item.dataset.face),
    ).toEqual(['Clock03'])
    expect(document.body.querySelector('[role="dialog"]')).not.toBeNull()
    expect(await db.getPreferences()).toEqual({ theme: 'dark', selectedClock: 'Clock03' })

    wrapper!.unmount()
    setActivePinia(createPinia())
    const restarted = await openHome()
    expect(face(restarted.view)).toBe('Clock03')
  })

  it('opens the maker’s and the partner’s sites from their banners', async () => {
    vi.setSystemTime(new Date(2026, 11, 20, 8, 0, 0))
    const { view } = await openHome()
    await view.find('[data-testid="home-maker-banner"]').trigger('click')
    await view.find('[data-testid="home-partner-banner"]').trigger('click')
    await flushPromises()
    expect(
      nativeFakes()
        .invokesOf('plugin:opener|open_url')
        .map((call) => call.args),
    ).toEqual([{ url: MAKER_SITE_URL }, { url: PARTNER_SITE_URL }])
  })
})
