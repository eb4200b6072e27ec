import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import type { AppSettingsInput } from '@/db'
import { nativeFakes } from '@/test-utils/native'
import { audioCommands, elapse, mountView, newRun, prepare, soundLoads, type Console } from './testing'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

vi.setConfig({ testTimeout: 30_000 })

const institution = institutionSettings({ musicBroadcastVolume: 45 })

let output: Console
let wrapper: VueWrapper | null = null

beforeEach(() => {
  output = prepare()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

async function openPage(settings: Partial<AppSettingsInput>, beforeMount?: () => Promise<void>) {
  const run = await newRun()
  await run.db.saveAppSettings({ ...institution, ...settings })
  await beforeMount?.()
  const { default: BellPage } = await import('./BellPage.vue')
  wrapper = await mountView(BellPage)
  const view = wrapper
  const cardTitles = () => view.findAll('[data-testid^="bell-card-"] h3').map((title) => title.text())
  const save = async () => {
    await view.find('[data-testid="bell-save"]').trigger('click')
    await flushPromises()
  }
  nativeFakes().statements = []
  return { ...run, view, cardTitles, save }
}

function storedMusicVolume(): number {
  const row = nativeFakes().openDirect().prepare('SELECT music_broadcast_volume AS v FROM app_settings WHERE id = 1').get() as {
    v: number
  }
  return row.v
}

function settingsWrites(): number {
  return nativeFakes().statements.filter((call) => call.kind === 'execute' && /app_settings/.test(call.sql)).length
}

function activationsOf(type: string): number {
  const typeId = (nativeFakes().openDirect().prepare('SELECT id FROM bell_types WHERE name = ?').get(type) as { id: number }).id
  return nativeFakes().statements.filter((call) => call.sql.startsWith('UPDATE bells SET active = 0') && call.values[0] === typeId).length
}

describe('BellPage', () => {
  it('with teacher bells and music off shows two cards, saves them and keeps the loaded music volume', async () => {
    const page = await openPage({})
    expect(page.cardTitles()).toEqual(['Giriş Zili', 'Çıkış Zili'])
    expect(page.view.find('[data-testid="music-volume-box"]').exists()).toBe(false)

    await page.save()

    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(2)
    expect([activationsOf('entry'), activationsOf('exit'), activationsOf('teacher')]).toEqual([1, 1, 0])
    expect(settingsWrites()).toBe(1)
    expect(storedMusicVolume()).toBe(45)
    expect(page.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([['success', 'Tüm değişiklikler kaydedildi.']])
  })

  it('with teacher bells and music on shows three cards and the music box, and refreshes once per card', async () => {
    const page = await openPage({ teacherBellEnabled: true, musicBroadcastEnabled: true })
    expect(page.cardTitles()).toEqual(['Giriş Zili', 'Çıkış Zili', 'Öğretmen Zili'])
    expect(page.view.find('[data-testid="music-volume-box"]').text()).toContain('Müzik Yayını')
    await page.save()
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(3)
    expect(activationsOf('teacher')).toBe(1)
  })

  it('writes the music volume at every movement of its slider, without Save', async () => {
    const page = await openPage({ musicBroadcastEnabled: true })
    const slider = page.view.find('[data-testid="music-volume"] input')
    expect((slider.element as HTMLInputElement).value).toBe('45')
    for (const value of ['50', '55', '60']) {
      await slider.setValue(value)
      await flushPromises()
    }
    expect(settingsWrites()).toBe(3)
    expect(storedMusicVolume()).toBe(60)
  })

  it('reports a failed card save and leaves the later cards unsaved', async () => {
    const page = await openPage({ teacherBellEnabled: true })
    nativeFakes().failStatement('UPDATE bells SET active = 0', 'database is locked')
    await page.save()
    expect(activationsOf('exit') + activationsOf('teacher')).toBe(0)
    expect(settingsWrites()).toBe(0)
    expect(page.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([
      ['error', 'Değişiklikler kaydedilirken bir hata oluştu.'],
    ])
    expect(page.view.find('[data-testid="bell-save"]').text()).toBe('Kaydet')
  })

  // The frame has read the settings before the page opens; then the page's
  // own read fails, or a card's read of its sounds.
  it.each([
    ['the settings', 'FROM app_settings', false],
    ["a card's sounds", 'JOIN bell_types bt', true],
  ])('cannot save when %s did not load on opening', async (_, failing, sliderWrites) => {
    const page = await openPage({ musicBroadcastEnabled: true }, async () => {
      const { useSettingsStore } = await import('@/stores/settings')
      await useSettingsStore().loadSettings()
      nativeFakes().failStatement(failing, 'database is locked')
    })
    const saveButton = page.view.find<HTMLButtonElement>('[data-testid="bell-save"]')
    expect(saveButton.element.disabled).toBe(true)
    await saveButton.trigger('click')
    await page.view.find('[data-testid="music-volume"] input').setValue('90')
    await flushPromises()
    // The slider writes on its own only over settings that were read.
    expect(settingsWrites()).toBe(sliderWrites ? 1 : 0)
    expect(storedMusicVolume()).toBe(sliderWrites ? 90 : 45)
    expect(activationsOf('entry') + activationsOf('exit')).toBe(0)
    expect(page.alerts.alerts).toEqual([])
    expect(output.error).toHaveBeenCalledWith(expect.stringContaining('yüklenemedi'), 'database is locked')
  })

  it("starting the exit preview cancels the entry card's stop timer and replaces its sound", async () => {
    const page = await openPage({})
    const play = (type: string) => page.view.find(`[data-testid="bell-card-${type}"] [data-testid="bell-play"]`)
    await play('entry').trigger('click')
    await soundLoads(60)
    expect(page.player.currentTrack?.owner).toBe('entry')

    await play('exit').trigger('click')
    await soundLoads(60)
    expect(output.log).toHaveBeenCalledWith('[AudioControl] Timer temizlendi: ', 'entry')
    expect(page.player.currentTrack?.owner).toBe('exit')

    // Only the exit preview's own timer is left: it stops the sound at 30 s.
    await elapse(30_000)
    expect(page.player.isPlaying).toBe(false)
    expect(audioCommands().filter((command) => command === 'mute true')).toHaveLength(1)
  })
})
