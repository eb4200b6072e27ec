import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { AppSettings, AppSettingsInput } from '@/db'
import { cities, districts, provinces } from './location'
import { until } from '@/test-utils/settle'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the form's module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./InstitutionSettingsForm.vue')
}, 60_000)

const cityId = (name: string) => cities.find((c) => c.City === name)!.Id
const provinceOf = (city: string, name: string) => provinces.find((p) => p.CityId === cityId(city) && p.Province === name)!
const firstDistrictOf = (provinceId: number) => districts.find((d) => d.ProvinceId === provinceId)!

const kadikoy = provinceOf('İSTANBUL', 'KADIKÖY')
const caferaga = districts.find((d) => d.ProvinceId === kadikoy.Id && d.District === 'CAFERAĞA MAH')!

const stored = institutionSettings({
  // A place of the location data set and a mobile number, as the form accepts them.
  institutionName: 'Gazi Lisesi',
  city: 'İSTANBUL',
  province: 'KADIKÖY',
  district: 'CAFERAĞA MAH',
  phone: '5321234567',
  email: 'lise@example.com',
  logo: '',
  teacherBellEnabled: true,
  musicBroadcastVolume: 80,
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

interface FormHandle {
  loadExistingData(record: AppSettings): void
}

/** A fresh run of the page with the form mounted, optionally over stored settings. */
async function open({ editing = false, settings = null as AppSettingsInput | null } = {}) {
  const db = await startRun(() => import('@/db'))
  if (settings) await db.saveAppSettings(settings)
  const { default: InstitutionSettingsForm } = await import('./InstitutionSettingsForm.vue')
  const { useSettingsStore } = await import('@/stores/settings')
  const { useAlertStore } = await import('@/kit')
  wrapper = mount(InstitutionSettingsForm, {
    props: { isEditMode: editing },
    global: { plugins: [pinia, i18n, { install: (app) => installIcons(app) }] },
  })
  const view = wrapper
  const store = useSettingsStore()
  if (settings) {
    await store.loadSettings()
    ;(view.vm as unknown as FormHandle).loadExistingData(store.settings!)
  }
  await flushPromises()

  const select = (name: string) => view.get(`[data-testid="${name}"] select`)
  const optionTexts = (name: string) =>
    select(name)
      .findAll('option')
      .map((option) => option.text())
  const chosen = (name: string) => (select(name).element as HTMLSelectElement).value
  const type = async (name: string, text: string) => view.get(`[data-testid="${name}"] input`).setValue(text)
  const choose = async (name: string, id: number) => {
    await select(name).setValue(String(id))
    await flushPromises()
  }
  const save = async () => {
    await view.get('[data-testid="institution-save"]').trigger('click')
    await flushPromises()
  }
  const alerts = () => useAlertStore().alerts.map(({ type, message }) => ({ type, message }))
  const storedRow = () => nativeFakes().openDirect().prepare('SELECT * FROM app_settings').all()

  async function fillValid(): Promise<void> {
    await type('institution-name', 'Atatürk İlkokulu')
    await type('phone', '0532 123 45 67')
    await type('email', 'okul@example.com')
    await choose('city', cityId('İSTANBUL'))
    await choose('province', kadikoy.Id)
    await choose('district', caferaga.Id)
  }

  return { db, view, store, select, optionTexts, chosen, type, choose, save, alerts, storedRow, fillValid }
}

describe('institution form', () => {
  it('shows all six messages in one error alert and saves nothing when the form is empty', async () => {
    const { save, alerts, db, view } = await open()
    await save()
    expect(alerts()).toEqual([
      {
        type: 'error',
        message: [
          'Kurum adı zorunludur,',
          'Telefon numarası zorunludur,',
          'E-posta adresi zorunludur,',
          'İl seçimi zorunludur,',
          'İlçe seçimi zorunludur,',
          'Mahelle seçimi zorunludur',
        ].join('\n'),
      },
    ])
    expect(await db.getAppSettings()).toBeNull()
    expect(view.emitted('saved')).toBeUndefined()
  })

  it('offers the cities alphabetically and each lower level only for the choice above it', async () => {
    const { optionTexts, choose, chosen, select } = await open()
    expect(optionTexts('city')).toHaveLength(82)
    expect(optionTexts('city').slice(0, 6)).toEqual(['', 'ADANA', 'ADIYAMAN', 'AFYONKARAHİSAR', 'AĞRI', 'AKSARAY'])
    expect(chosen('city')).toBe('null')
    expect(optionTexts('province')).toEqual([''])
    expect(optionTexts('district')).toEqual([''])

    await choose('city', cityId('İSTANBUL'))
    const istanbul = provinces.filter((p) => p.CityId === cityId('İSTANBUL')).map((p) => p.Province)
    expect(optionTexts('province').slice(1).sort()).toEqual(istanbul.sort())
    expect(optionTexts('district')).toEqual([''])

    await choose('province', kadikoy.Id)
    await choose('district', caferaga.Id)
    expect(optionTexts('district')).toContain('CAFERAĞA MAH')

    // Another city empties both levels below it.
    await choose('city', cityId('ANKARA'))
    expect(optionTexts('province')).toContain('ÇANKAYA')
    expect(optionTexts('province')).not.toContain('KADIKÖY')
    expect(optionTexts('district')).toEqual([''])
    expect(chosen('province')).toBe('null')
    expect(chosen('district')).toBe('null')

    // The empty choice takes the city back, and the names with it.
    await choose('province', provinceOf('ANKARA', 'ÇANKAYA').Id)
    await select('city').setValue('null')
    await flushPromises()
    expect([chosen('city'), chosen('province'), optionTexts('province')]).toEqual(['null', 'null', ['']])
  })

  it('saves the names of the chosen places, the bare phone digits and a break-music volume of 50', async () => {
    const { fillValid, save, storedRow, view, alerts, db } = await open()
    await fillValid()
    await save()
    expect(alerts()).toEqual([])
    expect(view.emitted('saved')).toEqual([[]])
    expect(storedRow()).toEqual([
      expect.objectContaining({
        institution_name: 'Atatürk İlkokulu',
        city: 'İSTANBUL',
        province: 'KADIKÖY',
        district: 'CAFERAĞA MAH',
        phone: '5321234567',
        email: 'okul@example.com',
        logo: null,
        teacher_bell_enabled: 0,
        music_broadcast_enabled: 0,
        music_broadcast_volume: 50,
      }),
    ])
    expect(await db.getAppSettings()).toMatchObject({ city: 'İSTANBUL', musicBroadcastVolume: 50 })
  })

  it('labels the button by mode and shows the program version, or 2.0.2 when it cannot be read', async () => {
    const first = await open()
    expect(first.view.get('[data-testid="institution-save"]').text()).toBe('Kaydet')
    expect(first.view.get('[data-testid="version-line"]').text()).toBe('Tavrel Zil @ 2.0.2')
    wrapper!.unmount()

    nativeFakes().onCommand('plugin:app|version', () => '2.1.0')
    const second = await open({ editing: true })
    expect(second.view.get('[data-testid="institution-save"]').text()).toBe('Güncelle')
    expect(second.view.get('[data-testid="version-line"]').text()).toBe('Tavrel Zil @ 2.1.0')
  })

  it('reports a failed save without the saved event and keeps the input', async () => {
    const { fillValid, save, view, alerts, store } = await open()
    await fillValid()
    nativeFakes().failStatement(/^INSERT INTO app_settings/, 'disk I/O error')
    await save()
    expect(view.emitted('saved')).toBeUndefined()
    expect(alerts()).toEqual([{ type: 'error', message: 'Kurum bilgileri kaydedilirken bir hata oluştu.' }])
    expect((view.get('[data-testid="institution-name"] input').element as HTMLInputElement).value).toBe('Atatürk İlkokulu')
    expect(store.loading).toBe(false)
    expect(view.get('[data-testid="institution-save"]').attributes()).not.toHaveProperty('disabled')
  })
})

describe('institution form in edit mode', () => {
  it('selects the stored places, taking MERKEZ of the stored city', async () => {
    const amasyaMerkez = provinceOf('AMASYA', 'MERKEZ')
    const district = firstDistrictOf(amasyaMerkez.Id)
    // Afyonkarahisar comes first in the data set and has a MERKEZ too.
    expect(provinceOf('AFYONKARAHİSAR', 'MERKEZ').Id).toBeLessThan(amasyaMerkez.Id)
    const { chosen, optionTexts } = await open({
      editing: true,
      settings: { ...stored, city: 'AMASYA', province: 'MERKEZ', district: district.District },
    })
    expect(chosen('city')).toBe(String(cityId('AMASYA')))
    expect(chosen('province')).toBe(String(amasyaMerkez.Id))
    expect(chosen('district')).toBe(String(district.Id))
    expect(optionTexts('district')).toContain(district.District)
  })

  it('leaves every select empty for a city that is not in the data set, and asks for a new choice', async () => {
    const { chosen, save, alerts, db } = await open({
      editing: true,
      settings: { ...stored, city: 'Istanbul', province: 'Kadıköy', district: 'Moda' },
    })
    expect([chosen('city'), chosen('province'), chosen('district')]).toEqual(['null', 'null', 'null'])
    await save()
    expect(alerts()).toEqual([{ type: 'error', message: 'İl seçimi zorunludur,\nİlçe seçimi zorunludur,\nMahelle seçimi zorunludur' }])
    expect((await db.getAppSettings())?.city).toBe('Istanbul')
  })

  it('clears every teacher time before writing the settings when teacher bells are switched off', async () => {
    const { view, save, db, store } = await open({ editing: true, settings: stored })
    for (const day of [0, 4]) {
      await db.saveScheduleTimes(day, [
        {
          dayOfWeek: day,
          rowNumber: 1,
          isActive: true,
          entryTime: '08:30',
          teacherTime: '08:28',
          exitTime: '09:10',
          musicBroadcast: false,
        },
      ])
    }
    const statementsBefore = nativeFakes().statements.length

    await view.get('#teacherBell').trigger('click')
    await save()

    expect(view.emitted('saved')).toEqual([[]])
    expect(store.settings?.teacherBellEnabled).toBe(false)
    for (const day of [0, 4]) {
      const [period] = await db.getScheduleTimes(day)
      expect(period).toMatchObject({ entryTime: '08:30', teacherTime: '', exitTime: '09:10' })
    }
    const writes = nativeFakes()
      .statements.slice(statementsBefore)
      .map((s) => s.sql.trim())
      .filter((sql) => /^(UPDATE|INSERT)/i.test(sql))
    expect(writes[0]).toMatch(/^UPDATE schedule_times SET teacher_time = NULL/i)
    expect(writes[1]).toMatch(/^UPDATE app_settings/i)
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(3)
  })

  it.each([
    ['switched on', false, true],
    ['left on', true, true],
    ['left off', false, false],
  ])('changes no teacher time when teacher bells are %s', async (_case, loaded, wanted) => {
    const { view, save, db } = await open({ editing: true, settings: { ...stored, teacherBellEnabled: loaded } })
    await db.saveScheduleTimes(2, [
      { dayOfWeek: 2, rowNumber: 3, isActive: true, entryTime: '10:00', teacherTime: '09:58', exitTime: '10:40', musicBroadcast: false },
    ])
    if (loaded !== wanted) await view.get('#teacherBell').trigger('click')
    await save()
    expect(view.emitted('saved')).toEqual([[]])
    expect((await db.getScheduleTimes(2))[2]?.teacherTime).toBe('09:58')
    expect((await db.getAppSettings())?.teacherBellEnabled).toBe(wanted)
  })

  it.each([
    ['clearing the teacher times', /^UPDATE schedule_times/],
    ['writing the settings', /^UPDATE app_settings/],
  ])('switching teacher bells off changes nothing when %s fails', async (_, failing) => {
    const { view, save, db, alerts } = await open({ editing: true, settings: stored })
    await db.saveScheduleTimes(2, [
      { dayOfWeek: 2, rowNumber: 3, isActive: true, entryTime: '10:00', teacherTime: '09:58', exitTime: '10:40', musicBroadcast: false },
    ])
    await view.get('#teacherBell').trigger('click')
    nativeFakes().failStatement(failing, 'database is locked')
    await save()
    expect(view.emitted('saved')).toBeUndefined()
    expect(alerts()).toEqual([{ type: 'error', message: 'Kurum bilgileri kaydedilirken bir hata oluştu.' }])
    expect((await db.getAppSettings())?.teacherBellEnabled).toBe(true)
    expect((await db.getScheduleTimes(2))[2]?.teacherTime).toBe('09:58')
  })

  it('keeps edits out of the store until saved, and the stored volume on saving', async () => {
    const { type, store, save, db } = await open({ editing: true, settings: stored })
    await type('institution-name', 'Yeni Ad')
    expect(store.settings?.institutionName).toBe('Gazi Lisesi')
    await save()
    expect(await db.getAppSettings()).toMatchObject({ institutionName: 'Yeni Ad', musicBroadcastVolume: 80, district: 'CAFERAĞA MAH' })
  })
})

describe('institution logo', () => {
  it('reads the chosen image as a data URL, and removing it stores no logo', async () => {
    const { view, save, db } = await open({ editing: true, settings: stored })
    const picker = view.get('[data-testid="logo-picker"]')
    expect(picker.attributes('accept')).toBe('image/*')
    const image = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'logo.png', { type: 'image/png' })
    Object.defineProperty(picker.element, 'files', { value: [image], configurable: true })
    await picker.trigger('change')
    await until(() => expect(view.find('[data-testid="logo-preview"]').exists()).toBe(true))
    expect(view.get('[data-testid="logo-preview"]').attributes('src')).toBe('data:image/png;base64,iVBORw==')
    await save()
    expect((await db.getAppSettings())?.logo).toBe('data:image/png;base64,iVBORw==')

    await view.get('[data-testid="logo-delete"]').trigger('click')
    expect((picker.element as HTMLInputElement).value).toBe('')
    expect(view.find('[data-testid="logo-preview"]').exists()).toBe(false)
    await save()
    expect(nativeFakes().openDirect().prepare('SELECT logo FROM app_settings').get()).toEqual({ logo: null })
  })

  it('shows the break-music note only while music is switched on', async () => {
    const { view } = await open()
    expect(view.find('[data-testid="music-info"]').exists()).toBe(false)
    await view.get('#musicBroadcast').trigger('click')
    expect(view.get('[data-testid="music-info"]').text()).toContain('en az bir aktif çalma listesi')
  })
})
