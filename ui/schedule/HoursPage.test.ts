import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { nativeFakes, startRun } from '@/test-utils/native'
import type { ScheduleTime } from '@/db'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

// Each test is a fresh run of the page over a fresh database file; the first
// transform of the page's module graph is the slow part, so it is done once.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./HoursPage.vue')
}, 60_000)

const institution = institutionSettings({ musicBroadcastVolume: 70 })

// 2026-12-23 is a Wednesday: the page opens on weekday 2.
const WEDNESDAY = new Date(2026, 11, 23, 10, 0)

type PeriodTimes = Partial<Omit<ScheduleTime, 'dayOfWeek' | 'rowNumber'>>

interface Opened {
  view: VueWrapper
  db: typeof import('@/db')
  settings: ReturnType<typeof import('@/stores/settings').useSettingsStore>
  alerts: () => { type: string; message: string }[]
}

let pinia: Pinia
let view: VueWrapper | null = null

/** Twenty periods of a day: the given ones active with their times, the rest empty. */
function storedDay(day: number, periods: PeriodTimes[]): ScheduleTime[] {
  return Array.from({ length: 20 }, (_, index) => ({
    dayOfWeek: day,
    rowNumber: index + 1,
    isActive: false,
    entryTime: '',
    teacherTime: '',
    exitTime: '',
    musicBroadcast: false,
    ...(periods[index] ? { isActive: true, ...periods[index] } : {}),
  }))
}

async function open(options: { teacher?: boolean; music?: boolean; stored?: Record<number, PeriodTimes[]> } = {}): Promise<Opened> {
  const run = await startRun(async () => ({
    db: await import('@/db'),
    HoursPage: (await import('./HoursPage.vue')).default,
    i18n: (await import('@/i18n')).i18n,
    kit: await import('@/kit'),
    stores: await import('@/stores/settings'),
  }))
  await run.db.saveAppSettings({
    ...institution,
    teacherBellEnabled: options.teacher ?? false,
    musicBroadcastEnabled: options.music ?? false,
  })
  for (const [day, periods] of Object.entries(options.stored ?? {})) {
    await run.db.saveScheduleTimes(Number(day), storedDay(Number(day), periods))
  }
  nativeFakes().invokes.length = 0
  nativeFakes().statements.length = 0

  view = mount(run.HoursPage, { global: { plugins: [pinia, run.i18n] }, attachTo: document.body })
  await flushPromises()
  const alertStore = run.kit.useAlertStore()
  return {
    view,
    db: run.db,
    settings: run.stores.useSettingsStore(),
    alerts: () => alertStore.alerts.map(({ type, message }) => ({ type, message })),
  }
}

const cell = (field: string, period: number) => view!.find<HTMLInputElement>(`[data-testid="${field}-${period}"]`)

/** Types a whole time into a field at once, as a paste does, and leaves it. */
async function enter(field: string, period: number, text: string): Promise<void> {
  const input = cell(field, period)
  await input.trigger('focus')
  input.element.value = text
  await input.trigger('input')
  await input.trigger('blur')
}

async function toggle(field: 'active' | 'music', period: number): Promise<void> {
  await view!.find(`[data-testid="${field}-${period}"]`).trigger('click')
}

async function click(testId: string): Promise<void> {
  await view!.find(`[data-testid="${testId}"]`).trigger('click')
  await flushPromises()
}

function shownTimes(period: number): string[] {
  return ['entry', 'teacher', 'exit'].filter((f) => cell(f, period).exists()).map((f) => cell(f, period).element.value)
}

/** The stored rows of a weekday, straight from the file. */
function storedRows(day: number): Record<string, unknown>[] {
  return nativeFakes()
    .openDirect()
    .prepare(
      'SELECT row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast FROM schedule_times WHERE day_of_week = ? ORDER BY row_number',
    )
    .all(day) as Record<string, unknown>[]
}

const writes = () => nativeFakes().statements.filter((s) => s.sql.startsWith('INSERT OR REPLACE INTO schedule_times'))

/** Holds every refresh of the scheduler until the returned function is called. */
function holdRefresh(): () => void {
  let release = () => {}
  const held = new Promise<void>((resolve) => {
    release = resolve
  })
  nativeFakes().onCommand('refresh_schedule', () => held.then(() => 'ok'))
  return () => release()
}

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  // The clock and the timeouts are the test's; promises and immediates stay real.
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] })
  vi.setSystemTime(WEDNESDAY)
})

afterEach(() => {
  view?.unmount()
  view = null
  vi.useRealTimers()
})

describe('HoursPage', () => {
  it("opens on today's weekday with its stored periods", async () => {
    const { view } = await open({ stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
    expect(view.find('[data-testid="day-tab-2"]').classes()).toContain('btn-color-primary')
    expect(view.find('[data-testid="day-tab-2"]').text()).toBe('Çarşamba')
    expect(shownTimes(1)).toEqual(['08:30', '09:10'])
    expect(view.findAll('tbody tr')).toHaveLength(20)
  })

  it('shows a day never saved as twenty inactive periods, and saving it writes twenty empty rows', async () => {
    const { view, alerts } = await open()
    const rows = view.findAll('tbody tr')
    expect(rows.every((row) => row.classes('hours-row-inactive'))).toBe(true)
    expect(cell('entry', 7).element.disabled).toBe(true)
    expect(Array.from({ length: 20 }, (_, i) => shownTimes(i + 1).join(''))).toEqual(Array(20).fill(''))

    await click('hours-save')
    expect(storedRows(2)).toEqual(
      Array.from({ length: 20 }, (_, i) => ({
        row_number: i + 1,
        is_active: 0,
        entry_time: null,
        teacher_time: null,
        exit_time: null,
        music_broadcast: 0,
      })),
    )
    expect(alerts()).toEqual([{ type: 'success', message: 'Saatler başarıyla kaydedildi.' }])
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
  })

  it('clears inactive periods, keeps the music of all but the last active period, and keeps hidden teacher times', async () => {
    const { view } = await open({
      music: true,
      stored: {
        2: [
          { entryTime: '08:30', teacherTime: '08:35', exitTime: '09:10', musicBroadcast: true },
          { entryTime: '09:20', exitTime: '10:00', musicBroadcast: true },
          { entryTime: '10:10', exitTime: '10:50', musicBroadcast: true },
        ],
      },
    })
    expect(view.find('[data-testid="teacher-column"]').exists()).toBe(false)
    await toggle('active', 3)
    expect(cell('entry', 3).element.disabled).toBe(true)
    await click('hours-save')

    expect(storedRows(2).slice(0, 4)).toEqual([
      { row_number: 1, is_active: 1, entry_time: '08:30', teacher_time: '08:35', exit_time: '09:10', music_broadcast: 1 },
      { row_number: 2, is_active: 1, entry_time: '09:20', teacher_time: null, exit_time: '10:00', music_broadcast: 0 },
      { row_number: 3, is_active: 0, entry_time: null, teacher_time: null, exit_time: null, music_broadcast: 0 },
      { row_number: 4, is_active: 0, entry_time: null, teacher_time: null, exit_time: null, music_broadcast: 0 },
    ])
    // The editor shows what was written: period 3 emptied, period 2's music off.
    expect(shownTimes(3)).toEqual(['', ''])
    expect(view.find('[data-testid="music-2"] .switch-track').classes()).not.toContain('switch-on')
    expect(view.find('[data-testid="music-1"] .switch-track').classes()).toContain('switch-on')
  })

  it.each([
    [
      'a missing exit time',
      [{ entryTime: '08:30', exitTime: '09:10' }, { entryTime: '09:20' }],
      'Satır 2: Tüm zil saatleri doldurulmalıdır.',
    ],
    [
      'entry and exit at the same minute',
      [{ entryTime: '08:00', exitTime: '08:00' }],
      '1. Ders için zaman sıralaması hatalı. Zil akışı: Giriş → Öğretmen → Çıkış şeklinde yapılandırılmalıdır.',
    ],
    [
      'falling entry times',
      [
        { entryTime: '09:20', exitTime: '10:00' },
        { entryTime: '08:30', exitTime: '09:10' },
      ],
      '1. ders giriş zili, 2. ders giriş zilinden önce olmalıdır. Aktif derslerin giriş zilleri sıralı (artan) olmalıdır.',
    ],
    [
      'an exit time equal to the next entry',
      [
        { entryTime: '08:30', exitTime: '09:10' },
        { entryTime: '09:10', exitTime: '09:50' },
      ],
      '09:10 saatinde çakışma vardır. Giriş, öğretmen ve çıkış zil saatleri birbirinden farklı olmalıdır.',
    ],
  ])('refuses to save or copy a day with %s, showing only that message', async (_name, periods, message) => {
    const { view, alerts } = await open({ stored: { 2: periods } })
    await click('hours-save')
    await click('hours-copy')
    expect(alerts()).toEqual([
      { type: 'error', message },
      { type: 'error', message },
    ])
    expect(writes()).toEqual([])
    expect(document.querySelector('[data-testid="copy-schedule-modal"]')).toBeNull()
    expect(view.find('[data-testid="hours-save"]').text()).toBe('Kaydet')
  })

  it('needs a teacher time strictly inside each active period while teacher bells are on', async () => {
    const { alerts } = await open({ teacher: true, stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
    expect(shownTimes(1)).toEqual(['08:30', '', '09:10'])
    await click('hours-save')
    await enter('teacher', 1, '09:10')
    await click('hours-save')
    await enter('teacher', 1, '08:35')
    await click('hours-save')
    expect(alerts().map((a) => a.message)).toEqual([
      'Satır 1: Tüm zil saatleri doldurulmalıdır.',
      '1. Ders için zaman sıralaması hatalı. Zil akışı: Giriş → Öğretmen → Çıkış şeklinde yapılandırılmalıdır.',
      'Saatler başarıyla kaydedildi.',
    ])
    expect(storedRows(2)[0]).toMatchObject({ teacher_time: '08:35' })
  })

  it('shows "Kaydediliyor..." on a disabled Save button while the save runs', async () => {
    const { view } = await open({ stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
    const release = holdRefresh()
    await click('hours-save')
    const save = view.find<HTMLButtonElement>('[data-testid="hours-save"]')
    expect(save.text()).toBe('Kaydediliyor...')
    expect(save.element.disabled).toBe(true)
    release()
    await flushPromises()
    expect(save.text()).toBe('Kaydet')
    expect(save.element.disabled).toBe(false)
  })

  it('refuses a save and a copy while another schedule write runs, and keeps the editor as saving left it', async () => {
    const { view, db, alerts } = await open({
      music: true,
      stored: { 2: [{ entryTime: '08:30', exitTime: '09:10', musicBroadcast: true }] },
    })
    await toggle('active', 2)
    await enter('entry', 2, '09:20')
    await enter('exit', 2, '10:00')
    await toggle('music', 2)
    const release = holdRefresh()
    const running = db.copyScheduleTimes(4, [5])
    await flushPromises()
    const before = writes().length

    await click('hours-save')
    await click('hours-copy')
    document.querySelector<HTMLInputElement>('[data-testid="copy-day-3"]')!.click()
    await flushPromises()
    document.querySelector<HTMLButtonElement>('[data-testid="copy-confirm"]')!.click()
    await flushPromises()

    expect(alerts()).toEqual([
      { type: 'error', message: 'Saatler kaydedilirken bir hata oluştu.' },
      { type: 'error', message: 'Kopyalama sırasında bir hata oluştu.' },
    ])
    const refusal = new Error(db.WRITE_IN_PROGRESS_MESSAGE)
    expect(console.error).toHaveBeenCalledWith('Error saving schedule times:', refusal)
    expect(console.error).toHaveBeenCalledWith('Error copying schedule times:', refusal)
    expect(writes()).toHaveLength(before)
    expect(shownTimes(2)).toEqual(['09:20', '10:00'])
    expect(view.find('[data-testid="music-2"] .switch-track').classes()).not.toContain('switch-on')
    release()
    await running
  })

  it('drops unsaved edits without a word when another day is chosen', async () => {
    const { view, alerts } = await open({
      stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }], 4: [{ entryTime: '07:50', exitTime: '08:30' }] },
    })
    await enter('entry', 1, '08:40')
    await click('day-tab-4')
    expect(view.find('[data-testid="day-tab-4"]').classes()).toContain('btn-color-primary')
    expect(shownTimes(1)).toEqual(['07:50', '08:30'])
    await click('day-tab-2')
    expect(shownTimes(1)).toEqual(['08:30', '09:10'])
    expect(alerts()).toEqual([])
  })

  it('shows the day chosen last when the read of the day chosen before it ends after', async () => {
    const { view } = await open({
      stored: {
        2: [{ entryTime: '08:30', exitTime: '09:10' }],
        4: [{ entryTime: '07:50', exitTime: '08:30' }],
        5: [{ entryTime: '09:00', exitTime: '09:40' }],
      },
    })
    const { default: Database } = await import('@/native/sql')
    const select = Database.prototype.select
    let release = () => {}
    const held = new Promise<void>((resolve) => {
      release = resolve
    })
    vi.spyOn(Database.prototype, 'select').mockImplementation(async function (this: InstanceType<typeof Database>, query, values) {
      if (query.includes('FROM schedule_times') && values?.[0] === 4) await held
      return select.call(this, query, values) as never
    })
    await click('day-tab-4')
    await click('day-tab-5')
    release()
    await flushPromises()
    expect(view.find('[data-testid="day-tab-5"]').classes()).toContain('btn-color-primary')
    expect(shownTimes(1)).toEqual(['09:00', '09:40'])
    expect(view.find<HTMLButtonElement>('[data-testid="hours-save"]').element.disabled).toBe(false)
  })

  it('stays on the shown day when another day cannot be read', async () => {
    const { view } = await open({ stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
    nativeFakes().failStatement('FROM schedule_times', 'disk I/O error')
    await click('day-tab-5')
    expect(console.error).toHaveBeenCalledWith('Error loading schedule times:', 'disk I/O error')
    expect(view.find('[data-testid="day-tab-2"]').classes()).toContain('btn-color-primary')
    expect(shownTimes(1)).toEqual(['08:30', '09:10'])
    await click('hours-save')
    expect(storedRows(5)).toEqual([])
  })

  it('shows and hides the teacher and music columns with the settings, keeping the edits', async () => {
    const { view, settings } = await open({ stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
    await enter('entry', 1, '08:20')
    expect(view.find('[data-testid="teacher-column"]').exists()).toBe(false)
    expect(view.find('[data-testid="music-column"]').exists()).toBe(false)
    settings.settings = { ...settings.settings!, teacherBellEnabled: true, musicBroadcastEnabled: true }
    await flushPromises()
    expect(view.find('[data-testid="teacher-column"]').exists()).toBe(true)
    expect(view.find('[data-testid="music-1"]').exists()).toBe(true)
    expect(shownTimes(1)).toEqual(['08:20', '', '09:10'])
  })

  describe('auto-fill', () => {
    async function typeEntry(period: number, digits: string): Promise<void> {
      const input = cell('entry', period)
      await input.trigger('focus')
      for (const digit of digits) {
        input.element.value += digit
        await input.trigger('input')
      }
    }

    it('fills the teacher and exit times 100 ms after an entry time is typed', async () => {
      await open({ teacher: true, stored: { 2: [{ entryTime: '08:30', teacherTime: '08:35', exitTime: '09:10' }] } })
      await toggle('active', 2)
      await enter('exit', 2, '23:59')
      await typeEntry(2, '0920')
      expect(cell('entry', 2).element.value).toBe('09:20')
      vi.advanceTimersByTime(99)
      await flushPromises()
      expect(shownTimes(2)).toEqual(['09:20', '', '23:59'])
      vi.advanceTimersByTime(1)
      await flushPromises()
      expect(shownTimes(2)).toEqual(['09:20', '09:25', '10:00'])
    })

    it('drops a pending auto-fill when another day is chosen before it runs', async () => {
      await open({
        stored: {
          2: [{ entryTime: '08:30', exitTime: '09:10' }],
          4: [
            { entryTime: '07:50', exitTime: '08:30' },
            { entryTime: '09:20', exitTime: '09:50' },
          ],
        },
      })
      await toggle('active', 2)
      await typeEntry(2, '0920')
      await click('day-tab-4')
      vi.advanceTimersByTime(200)
      await flushPromises()
      expect(shownTimes(2)).toEqual(['09:20', '09:50'])
    })

    it('changes nothing else without a complete active period, or in an inactive one', async () => {
      await open({ stored: { 2: [{ entryTime: '08:30' }] } })
      await toggle('active', 2)
      await typeEntry(2, '0920')
      vi.advanceTimersByTime(200)
      await flushPromises()
      expect(shownTimes(2)).toEqual(['09:20', ''])
    })
  })

  describe('copying', () => {
    const picker = () => document.querySelector('[data-testid="copy-schedule-modal"]')
    const pickerBox = (day: number) => document.querySelector<HTMLInputElement>(`[data-testid="copy-day-${day}"]`)!

    async function copyTo(days: number[]): Promise<void> {
      await click('hours-copy')
      for (const day of days) pickerBox(day).click()
      await flushPromises()
      document.querySelector<HTMLButtonElement>('[data-testid="copy-confirm"]')!.click()
      await flushPromises()
    }

    it('writes the table as shown to the chosen days, leaving the shown day as saved', async () => {
      const { alerts } = await open({
        music: true,
        stored: {
          2: [
            { entryTime: '08:30', exitTime: '09:10', musicBroadcast: true },
            { entryTime: '09:20', exitTime: '10:00', musicBroadcast: true },
          ],
        },
      })
      await enter('exit', 2, '10:05')
      await toggle('active', 2)
      await toggle('active', 3)
      await enter('entry', 3, '10:20')
      await enter('exit', 3, '11:00')
      await toggle('music', 3)
      await click('hours-copy')
      expect(pickerBox(2).disabled).toBe(true)
      document.querySelector<HTMLButtonElement>('[data-testid="copy-cancel"]')!.click()
      await flushPromises()
      expect(picker()).toBeNull()

      await copyTo([5, 0, 6])
      expect(picker()).toBeNull()
      expect(alerts()).toEqual([{ type: 'success', message: '3 güne başarıyla kopyalandı.' }])
      expect(writes()).toHaveLength(1)
      expect(writes()[0]!.values.filter((_, i) => i % 7 === 0)).toEqual([...Array(20).fill(5), ...Array(20).fill(0), ...Array(20).fill(6)])
      for (const day of [0, 5, 6]) {
        expect(storedRows(day).slice(0, 4)).toEqual([
          { row_number: 1, is_active: 1, entry_time: '08:30', teacher_time: null, exit_time: '09:10', music_broadcast: 1 },
          { row_number: 2, is_active: 0, entry_time: '09:20', teacher_time: null, exit_time: '10:05', music_broadcast: 1 },
          { row_number: 3, is_active: 1, entry_time: '10:20', teacher_time: null, exit_time: '11:00', music_broadcast: 0 },
          { row_number: 4, is_active: 0, entry_time: null, teacher_time: null, exit_time: null, music_broadcast: 0 },
        ])
      }
      expect(storedRows(2)[1]).toMatchObject({ is_active: 1, exit_time: '10:00' })
      expect(storedRows(2)[2]).toMatchObject({ is_active: 0, entry_time: null })
      // The editor itself is left as it was shown.
      expect(shownTimes(2)).toEqual(['09:20', '10:05'])
      expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
    })

    it('writes nothing and says nothing when no day is chosen', async () => {
      const { view, alerts } = await open({ stored: { 2: [{ entryTime: '08:30', exitTime: '09:10' }] } })
      await click('hours-copy')
      const confirm = document.querySelector<HTMLButtonElement>('[data-testid="copy-confirm"]')!
      expect(confirm.disabled).toBe(true)
      const { default: CopyScheduleModal } = await import('./CopyScheduleModal.vue')
      view.findComponent(CopyScheduleModal).vm.$emit('copy', [])
      await flushPromises()
      expect(picker()).toBeNull()
      expect(writes()).toEqual([])
      expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([])
      expect(alerts()).toEqual([])
    })
  })
})
