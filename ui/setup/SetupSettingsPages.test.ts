import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createMemoryHistory } from 'vue-router'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { AppSettingsInput } from '@/db'
import { cities, districts, provinces } from '@/setup/location'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the pages' module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./SetupPage.vue')
  await import('./SettingsPage.vue')
}, 60_000)

const izmir = cities.find((c) => c.City === 'İZMİR')!
const konak = provinces.find((p) => p.CityId === izmir.Id && p.Province === 'KONAK')!
const alsancak = districts.find((d) => d.ProvinceId === konak.Id)!

const stored = institutionSettings({
  // A place of the location data set and a mobile number, as the form accepts them.
  institutionName: 'Kordon Ortaokulu',
  city: 'İZMİR',
  province: 'KONAK',
  district: alsancak.District,
  phone: '5551234567',
  musicBroadcastEnabled: true,
  musicBroadcastVolume: 65,
})

let pinia: Pinia
let wrapper: VueWrapper | null = null

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

async function open(page: 'setup' | 'settings', path: string, settings: AppSettingsInput | null = null) {
  const db = await startRun(() => import('@/db'))
  if (settings) await db.saveAppSettings(settings)
  const { createAppRouter } = await import('@/shell/router')
  const { useAlertStore } = await import('@/kit')
  const component = page === 'setup' ? (await import('./SetupPage.vue')).default : (await import('./SettingsPage.vue')).default
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  wrapper = mount(component, { global: { plugins: [pinia, router, i18n, { install: (app) => installIcons(app) }] } })
  await flushPromises()
  const view = wrapper
  const alerts = () => useAlertStore().alerts.map(({ type, message }) => ({ type, message }))
  const chosen = (name: string) => (view.get(`[data-testid="${name}"] select`).element as HTMLSelectElement).value
  const save = async () => {
    await view.get('[data-testid="institution-save"]').trigger('click')
    await flushPromises()
  }
  return { db, router, view, alerts, chosen, save }
}

async function fillSetupForm(view: VueWrapper): Promise<void> {
  await view.get('[data-testid="institution-name"] input').setValue('Kordon Ortaokulu')
  await view.get('[data-testid="phone"] input').setValue('90 555 123 45 67')
  await view.get('[data-testid="email"] input').setValue('kordon@example.com')
  for (const [name, id] of [
    ['city', izmir.Id],
    ['province', konak.Id],
    ['district', alsancak.Id],
  ] as const) {
    await view.get(`[data-testid="${name}"] select`).setValue(String(id))
    await flushPromises()
  }
}

const bellTables = () =>
  nativeFakes()
    .openDirect()
    .prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('bells', 'bell_types') ORDER BY name")
    .all()

describe('setup page', () => {
  it('saves the institution, prepares the bell tables and opens the home page', async () => {
    const { router, view, alerts, save, db } = await open('setup', '/setup')
    expect(view.text()).toContain('Kurum Ayarları')
    expect(view.get('[data-testid="institution-save"]').text()).toBe('Kaydet')
    expect(router.currentRoute.value.name).toBe('setup')

    await fillSetupForm(view)
    await save()
    expect(alerts()).toEqual([{ type: 'success', message: 'Kurum bilgileri başarıyla kaydedildi.' }])
    expect(await db.getAppSettings()).toMatchObject({ phone: '5551234567', city: 'İZMİR', musicBroadcastVolume: 50 })
    expect(bellTables()).toEqual([{ name: 'bell_types' }, { name: 'bells' }])
    expect(router.currentRoute.value.name).toBe('home')
  })

  it('stays on the page with the settings saved when the bell tables cannot be prepared', async () => {
    const { router, view, save, db } = await open('setup', '/setup')
    await fillSetupForm(view)
    nativeFakes().failStatement(/CREATE TABLE IF NOT EXISTS bell_types/, 'disk full')
    await save()
    expect(await db.getAppSettings()).not.toBeNull()
    expect(router.currentRoute.value.name).toBe('setup')
    // The settings row now exists, so the next navigation passes the guard.
    await router.push('/')
    expect(router.currentRoute.value.name).toBe('home')
  })
})

describe('general settings page', () => {
  it('loads the stored settings into the form and stays on the page after updating', async () => {
    const { router, view, alerts, chosen, save, db } = await open('settings', '/settings/settings', stored)
    expect(view.text()).toContain('Genel Ayarlar')
    expect(view.get('[data-testid="institution-save"]').text()).toBe('Güncelle')
    expect((view.get('[data-testid="institution-name"] input').element as HTMLInputElement).value).toBe('Kordon Ortaokulu')
    expect([chosen('city'), chosen('province'), chosen('district')]).toEqual([String(izmir.Id), String(konak.Id), String(alsancak.Id)])
    expect(view.find('[data-testid="music-info"]').exists()).toBe(true)

    await view.get('[data-testid="email"] input').setValue('mudur@example.com')
    await save()
    expect(alerts()).toEqual([{ type: 'success', message: 'Kurum bilgileri başarıyla kaydedildi.' }])
    expect(await db.getAppSettings()).toMatchObject({ email: 'mudur@example.com', musicBroadcastVolume: 65 })
    expect(router.currentRoute.value.path).toBe('/settings/settings')
  })

  it('leaves the form empty and unable to save when the settings cannot be read', async () => {
    const db = await startRun(() => import('@/db'))
    await db.saveAppSettings(stored)
    nativeFakes().failStatement('FROM app_settings', 'disk I/O error')
    const { default: SettingsPage } = await import('./SettingsPage.vue')
    wrapper = mount(SettingsPage, { global: { plugins: [pinia, i18n, { install: (app) => installIcons(app) }] } })
    await flushPromises()
    expect((wrapper.get('[data-testid="institution-name"] input').element as HTMLInputElement).value).toBe('')
    expect((wrapper.get('[data-testid="city"] select').element as HTMLSelectElement).value).toBe('null')
    // Saved, the empty form would replace the stored logo, volume and places.
    const save = wrapper.get<HTMLButtonElement>('[data-testid="institution-save"]')
    expect(save.element.disabled).toBe(true)
    await save.trigger('click')
    await flushPromises()
    expect(await db.getAppSettings()).toMatchObject({ institutionName: stored.institutionName })
  })
})
