import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { reactive } from 'vue'
import type { RouteLocationNormalizedLoaded } from 'vue-router'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { nativeFakes } from '@/test-utils/native'
import { audioCommands, elapse, mountView, newRun, prepare, soundLoads, type Console } from './testing'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

vi.setConfig({ testTimeout: 30_000 })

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

async function openPage() {
  const run = await newRun()
  const { default: CeremonyPage } = await import('./CeremonyPage.vue')
  wrapper = await mountView(CeremonyPage)
  const view = wrapper
  // Every track handed to the player, by the card kind that played it.
  const played: (string | undefined)[] = []
  run.player.$onAction(({ name, args }) => {
    if (name === 'setTrack') played.push((args[0] as { owner?: string }).owner ?? 'other')
  })
  const ownersPlayed = () => played
  const routineButton = () => view.find<HTMLButtonElement>('[data-testid="ceremony-routine"]')
  const step = () => view.find('[data-testid="ceremony-step"]')
  const cardPlay = (type: 'ceremony' | 'silent') => view.find(`[data-testid="bell-card-${type}"] [data-testid="bell-play"]`)
  return { ...run, view, routineButton, step, cardPlay, ownersPlayed }
}

type Page = Awaited<ReturnType<typeof openPage>>

/** Presses the routine button and lets the moment of silence start. */
async function startRoutine(page: Page): Promise<FakeAudio> {
  await page.routineButton().trigger('click')
  return soundLoads(60)
}

describe('CeremonyPage', () => {
  it('shows the anthem card before the silent card, neither with a duration field', async () => {
    const page = await openPage()
    const titles = page.view.findAll('[data-testid^="bell-card-"] h3').map((title) => title.text())
    expect(titles).toEqual(['İstiklal Marşı', 'Saygı Duruşu'])
    expect(page.view.find('[data-testid="bell-duration"]').exists()).toBe(false)
  })

  describe('routine', () => {
    it('plays the silent sound, and 500 ms after it ends the anthem, leaving the PC unmuted at 80 %', async () => {
      const page = await openPage()
      const silence = await startRoutine(page)
      expect(page.player.currentTrack?.owner).toBe('silent')
      expect(page.routineButton().text()).toBe('Tören Rutini çalışıyor...')
      expect(page.routineButton().element.disabled).toBe(true)
      expect(page.step().text()).toBe('Saygı Duruşu çalıyor...')

      await elapse(120_000)
      silence.emit('ended')
      await elapse(499)
      expect(FakeAudio.instances).toHaveLength(1)
      await elapse(1)
      const anthem = await soundLoads(180)
      expect(page.player.currentTrack?.owner).toBe('ceremony')
      expect(page.player.isPlaying).toBe(true)
      expect(page.step().text()).toBe('İstiklal Marşı çalıyor...')

      anthem.emit('ended')
      await elapse(499)
      expect(page.routineButton().text()).toBe('Tören Rutini çalışıyor...')
      await elapse(1)
      expect(page.routineButton().text()).toBe('Tören Rutinini Başlat')
      expect(page.routineButton().element.disabled).toBe(false)
      expect(page.step().exists()).toBe(false)
      expect(page.ownersPlayed()).toEqual(['silent', 'ceremony'])
      expect(audioCommands()).toEqual(['mute false', 'volume 80', 'mute false', 'volume 80'])
      expect(page.alerts.alerts).toHaveLength(0)
    })

    it('is cancelled by a click on a card: the click plays as usual and the routine starts nothing more', async () => {
      const page = await openPage()
      await startRoutine(page)
      await page.cardPlay('ceremony').trigger('click')
      await soundLoads(180)
      await flushPromises()
      expect(page.routineButton().text()).toBe('Tören Rutinini Başlat')

      // The clicked anthem preview ends; nothing follows it.
      FakeAudio.last.emit('ended')
      await elapse(10_000)
      expect(page.ownersPlayed()).toEqual(['silent', 'ceremony'])
      expect(page.alerts.alerts).toHaveLength(0)
    })

    it('a Stop click on the silent card ends the routine without the anthem', async () => {
      const page = await openPage()
      await startRoutine(page)
      await page.cardPlay('silent').trigger('click')
      await elapse(10_000)
      expect(page.player.isPlaying).toBe(false)
      expect(page.ownersPlayed()).toEqual(['silent'])
      expect(page.routineButton().element.disabled).toBe(false)
      expect(audioCommands().at(-1)).toBe('mute true')
      expect(page.alerts.alerts).toHaveLength(0)
    })

    it('lets a bell that rings during the silent step end before the anthem starts', async () => {
      const page = await openPage()
      await startRoutine(page)
      // The frame's own bell handling, as the scheduler's announcement reaches it.
      const { useBellRinging } = await import('@/player/useBellRinging')
      const route = reactive({ name: 'ceremony' }) as unknown as RouteLocationNormalizedLoaded
      const bells = useBellRinging({ route, player: page.player, playActivePlaylist: vi.fn() })
      const ringing = bells.onTriggerBell({
        event: 'trigger-bell',
        id: 1,
        payload: { bell_type: 'teacher', sound_file: 'public/sounds/breeze.mp3', volume: 70, duration: 5, music_broadcast: false },
      })
      for (let i = 0; i < 20 && page.player.currentTrack?.title !== 'teacher'; i++) await flushPromises()
      expect(page.player.currentTrack?.title).toBe('teacher')
      await soundLoads(20)
      await ringing

      // The bell plays on to the end of its countdown, the anthem waiting.
      await elapse(4_999)
      expect(page.player.currentTrack?.title).toBe('teacher')
      expect(page.player.isPlaying).toBe(true)
      expect(page.step().text()).toBe('İstiklal Marşı çalıyor...')
      await elapse(1)
      await soundLoads(180)
      expect(page.player.currentTrack?.owner).toBe('ceremony')
      expect(page.player.isPlaying).toBe(true)
      expect(page.ownersPlayed()).toEqual(['silent', 'other', 'ceremony'])
      // The bell's end muted the PC; the anthem unmuted it again, after it.
      expect(audioCommands().slice(-4)).toEqual(['volume 80', 'mute true', 'mute false', 'volume 80'])

      // Its end stops nothing: the anthem plays to its own end.
      await elapse(60_000)
      expect(page.player.currentTrack?.owner).toBe('ceremony')
      bells.dispose()
    })

    it('goes on when a sound does not start within 3000 ms', async () => {
      const page = await openPage()
      page.player.isDisablePlayer = true
      await startRoutine(page)
      await elapse(2_999)
      expect(FakeAudio.instances).toHaveLength(1)
      await elapse(1)
      await soundLoads(180)
      expect(FakeAudio.instances).toHaveLength(2)
      expect(page.player.currentTrack?.owner).toBe('ceremony')
      await elapse(3_000)
      expect(page.routineButton().text()).toBe('Tören Rutinini Başlat')
      expect(page.alerts.alerts).toHaveLength(0)
    })

    it('starts no later sound once the page has gone away', async () => {
      const page = await openPage()
      const silence = await startRoutine(page)
      wrapper!.unmount()
      wrapper = null
      silence.emit('ended')
      await elapse(10_000)
      expect(page.ownersPlayed()).toEqual(['silent'])
    })
  })

  describe('save', () => {
    function activationsByType(): unknown[] {
      return nativeFakes()
        .statements.filter((call) => call.sql.startsWith('UPDATE bells SET active = 0'))
        .map((call) => call.values[0])
    }

    function typeId(name: string): number {
      const row = nativeFakes().openDirect().prepare('SELECT id FROM bell_types WHERE name = ?').get(name) as { id: number }
      return row.id
    }

    it('stores the anthem card before the silent card, refreshing after each', async () => {
      const page = await openPage()
      await page.view.find('[data-testid="ceremony-save"]').trigger('click')
      expect(page.view.find('[data-testid="ceremony-save"]').text()).toBe('Kaydediliyor...')
      await flushPromises()
      expect(activationsByType()).toEqual([typeId('ceremony'), typeId('silent')])
      expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(2)
      expect(page.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([['success', 'Tüm değişiklikler kaydedildi.']])
      expect(page.view.find('[data-testid="ceremony-save"]').text()).toBe('Kaydet')
    })

    it('leaves the silent card unsaved when the anthem card fails', async () => {
      const page = await openPage()
      nativeFakes().failStatement('UPDATE bells SET active = 0', 'database is locked')
      await page.view.find('[data-testid="ceremony-save"]').trigger('click')
      await flushPromises()
      expect(activationsByType()).toEqual([typeId('ceremony')])
      expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(0)
      expect(output.error).toHaveBeenCalledWith('Error saving changes:', expect.anything())
      expect(page.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([
        ['error', 'Değişiklikler kaydedilirken bir hata oluştu.'],
      ])
    })
  })
})
