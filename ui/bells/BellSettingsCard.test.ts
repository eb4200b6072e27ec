import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import type { BellRecord, BellTypeName } from '@/db'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { nativeFakes } from '@/test-utils/native'
import { audioCommands, elapse, mountView, newRun, prepare, soundLoads, type Console } from './testing'
import { bellDisplayName } from './useBells'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

vi.setConfig({ testTimeout: 30_000 })

interface CardApi {
  saveChanges(): Promise<void>
  togglePlay(force?: boolean): Promise<void>
  clearTimer(): void
}

let output: Console
let wrapper: VueWrapper | null = null
let pickDir: string

beforeEach(() => {
  output = prepare()
  pickDir = mkdtempSync(join(tmpdir(), 'tz-picked-'))
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  rmSync(pickDir, { recursive: true, force: true })
  vi.useRealTimers()
})

interface Row {
  id: number
  active: number
  volume: number
  duration: number
  filepath: string
  original_filename: string | null
  readonly: number
}

function rowsOf(type: BellTypeName): Row[] {
  return nativeFakes()
    .openDirect()
    .prepare('SELECT b.* FROM bells b JOIN bell_types t ON t.id = b.type_id WHERE t.name = ? ORDER BY b.id')
    .all(type) as Row[]
}

/** Writes a sound file where a user might keep it and answers its path. */
function userFile(name: string): string {
  const path = join(pickDir, name)
  writeFileSync(path, 'ID3 not really a sound')
  return path
}

async function openCard(type: BellTypeName, before?: (db: Awaited<ReturnType<typeof newRun>>['db']) => Promise<void>) {
  const run = await newRun()
  await before?.(run.db)
  const { default: BellSettingsCard } = await import('./BellSettingsCard.vue')
  wrapper = await mountView(BellSettingsCard, { type, title: 'Giriş Zili' })
  const view = wrapper
  const card = view.vm as unknown as CardApi
  const select = () => view.find<HTMLSelectElement>('[data-testid="bell-select"] select')
  const optionTexts = () => view.findAll('[data-testid="bell-select"] option').map((option) => option.text())
  const selectedText = () => select().element.selectedOptions[0]?.textContent ?? ''
  const button = (name: 'play' | 'add' | 'delete') => view.find<HTMLButtonElement>(`[data-testid="bell-${name}"]`)
  const durationField = () => view.find<HTMLInputElement>('[data-testid="bell-duration"] input')
  const volumeField = () => view.find<HTMLInputElement>('[data-testid="bell-volume"] input')
  return { ...run, view, card, select, optionTexts, selectedText, button, durationField, volumeField }
}

async function choose(select: ReturnType<Awaited<ReturnType<typeof openCard>>['select']>, id: number): Promise<void> {
  await select.setValue(String(id))
  await flushPromises()
}

describe('bellDisplayName', () => {
  const bell = (filepath: string, originalFilename?: string): BellRecord => ({
    id: 1,
    typeId: 1,
    readonly: true,
    filepath,
    volume: 80,
    duration: 30,
    active: false,
    ...(originalFilename === undefined ? {} : { originalFilename }),
  })

  it.each<[string, BellRecord, BellTypeName, string]>([
    ['the entry default', bell('public/sounds/breeze.mp3'), 'entry', 'Breeze (Varsayılan)'],
    ['the teacher default', bell('public/sounds/wakeup.mp3'), 'teacher', 'Wakeup (Varsayılan)'],
    ['the silent default', bell('public/sounds/silence.mp3'), 'silent', 'Silence (Varsayılan)'],
    ["another kind's default", bell('public/sounds/breeze.mp3'), 'exit', 'Breeze'],
    ['a melody', bell('public/sounds/childhood.mp3', 'childhood'), 'entry', 'Childhood'],
    ['an imported sound', bell('sounds/0f.mp3', 'zil sesi'), 'entry', 'Zil sesi'],
    ['a blank stored name', bell('sounds\\okul.WAV', '   '), 'entry', 'Okul'],
    ['a path with backslashes', bell('public\\sounds\\vibes.mp3'), 'exit', 'Vibes (Varsayılan)'],
    ['a name that is only an extension', bell('sounds/.ogg'), 'entry', 'Varsayılan'],
  ])('names %s', (_, record, type, expected) => {
    expect(bellDisplayName(record, type, 'Varsayılan')).toBe(expected)
  })
})

describe('BellSettingsCard', () => {
  it('opens with the active imported sound selected and its stored volume and duration', async () => {
    const ctx = await openCard('entry', async (db) => {
      await db.getBellsByType('entry')
      await db.addBell('entry', userFile('okul.mp3'), 55, 12)
    })
    expect(ctx.selectedText()).toBe('Okul')
    expect(ctx.optionTexts()[0]).toBe('Okul')
    expect(ctx.optionTexts()[1]).toBe('Breeze (Varsayılan)')
    expect(ctx.durationField().element.value).toBe('12')
    expect(ctx.volumeField().element.value).toBe('55')
  })

  it('starts a ceremony card at 120 seconds and shows it no duration field', async () => {
    const ctx = await openCard('ceremony')
    expect(ctx.durationField().exists()).toBe(false)
    expect(ctx.selectedText()).toBe('Ceremony (Varsayılan)')
  })

  it('saves the shown volume and duration into the newly chosen melody, then refreshes the scheduler', async () => {
    const ctx = await openCard('entry')
    const melody = rowsOf('entry').find((row) => row.original_filename === 'Childhood')!
    await choose(ctx.select(), melody.id)
    // Choosing keeps the fields: the default bell's 30 seconds stay.
    expect(ctx.durationField().element.value).toBe('30')
    await ctx.volumeField().setValue('40')
    await ctx.durationField().setValue('7')
    nativeFakes().invokes = []

    await ctx.card.saveChanges()

    const rows = rowsOf('entry')
    expect(rows.filter((row) => row.active === 1).map((row) => row.id)).toEqual([melody.id])
    expect(rows.find((row) => row.id === melody.id)).toMatchObject({ volume: 40, duration: 7 })
    expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
    // The refresh comes after both writes.
    const calls = nativeFakes().invokes.map((call) => call.cmd)
    expect(calls.at(-1)).toBe('refresh_schedule')
  })

  it('refuses to save when its sounds could not be read on opening, writing nothing', async () => {
    const ctx = await openCard('entry', async (db) => {
      await db.ensureBellTables()
      nativeFakes().failStatement('JOIN bell_types bt', 'database is locked')
    })
    nativeFakes().statements = []
    await expect(ctx.card.saveChanges()).rejects.toThrow(/not loaded/)
    expect(nativeFakes().statements).toEqual([])
    expect(nativeFakes().invokesOf('refresh_schedule')).toEqual([])
    expect(output.error).toHaveBeenCalledWith('[Bell] Zil sesleri yüklenemedi:', 'database is locked')
  })

  it('stores an emptied duration field as one second, not as a bell of no length', async () => {
    const ctx = await openCard('entry')
    await ctx.durationField().setValue('')
    await ctx.card.saveChanges()
    expect(rowsOf('entry').find((row) => row.active === 1)?.duration).toBe(1)
  })

  it('only logs a failed scheduler refresh', async () => {
    const ctx = await openCard('exit')
    nativeFakes().onCommand('refresh_schedule', () => {
      throw new Error('schedule busy')
    })
    await expect(ctx.card.saveChanges()).resolves.toBeUndefined()
    expect(output.error).toHaveBeenCalledWith(expect.stringContaining('refresh failed'), 'schedule busy')
  })

  it('keeps the delete button disabled for every built-in sound', async () => {
    const ctx = await openCard('teacher')
    const builtIns = rowsOf('teacher').filter((row) => row.readonly === 1)
    expect(builtIns).toHaveLength(8)
    for (const row of builtIns) {
      await choose(ctx.select(), row.id)
      expect(ctx.button('delete').element.disabled).toBe(true)
    }
  })

  describe('import', () => {
    it('stores Okul Zili.WAV as a UUID-named .mp3 copy, selects it, makes it active and refreshes the scheduler', async () => {
      const ctx = await openCard('entry')
      const picked = userFile('Okul Zili.WAV')
      nativeFakes().onCommand('plugin:dialog|open', () => picked)

      await ctx.button('add').trigger('click')
      await flushPromises()

      const dialogCall = nativeFakes().invokesOf('plugin:dialog|open')[0]!
      expect(dialogCall.args.options).toMatchObject({
        multiple: false,
        filters: [{ name: 'Audio', extensions: ['mp3', 'wav', 'ogg'] }],
      })
      const imported = rowsOf('entry').find((row) => row.readonly === 0)!
      expect(imported.filepath).toMatch(/^sounds\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.mp3$/)
      expect(imported).toMatchObject({ original_filename: 'Okul Zili', active: 1, volume: 80, duration: 30 })
      expect(rowsOf('entry').filter((row) => row.active === 1)).toHaveLength(1)
      expect(ctx.selectedText()).toBe('Okul Zili')
      // The kind rings with the new sound from the scheduler's next pass.
      const calls = nativeFakes().invokes.map((call) => call.cmd)
      expect(calls.filter((cmd) => cmd === 'refresh_schedule')).toHaveLength(1)
      expect(calls.indexOf('refresh_schedule')).toBeGreaterThan(calls.indexOf('save_bell_file'))
    })

    it('does nothing when the dialog is cancelled', async () => {
      const ctx = await openCard('entry')
      nativeFakes().onCommand('plugin:dialog|open', () => null)
      await ctx.button('add').trigger('click')
      await flushPromises()
      expect(rowsOf('entry').filter((row) => row.readonly === 0)).toHaveLength(0)
      expect(ctx.alerts.alerts).toHaveLength(0)
    })

    it('reports a failed copy with the catalogue text and the error, and leaves list and selection', async () => {
      const ctx = await openCard('entry')
      nativeFakes().onCommand('plugin:dialog|open', () => '/nowhere/zil.mp3')
      const before = ctx.selectedText()
      await ctx.button('add').trigger('click')
      await flushPromises()
      expect(ctx.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([
        ['error', expect.stringMatching(/^Parça eklenirken bir hata oluştu\. .*ENOENT/)],
      ])
      expect(output.error).toHaveBeenCalledWith('Error uploading file:', expect.anything())
      expect(ctx.selectedText()).toBe(before)
      expect(rowsOf('entry').filter((row) => row.readonly === 0)).toHaveLength(0)
    })

    it('names a chosen file whose name is not UTF-8 and imports nothing, without the file field', async () => {
      const ctx = await openCard('entry')
      const refusal = 'cannot use "/home/okul/Eski/Zil\uFFFD.mp3": its file name is not valid UTF-8'
      nativeFakes().onCommand('plugin:dialog|open', () => {
        throw new Error(refusal)
      })
      const field = ctx.view.find<HTMLInputElement>('[data-testid="bell-file"]')
      const clicked = vi.spyOn(field.element, 'click').mockImplementation(() => {})
      await ctx.button('add').trigger('click')
      await flushPromises()
      expect(ctx.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([
        ['error', `Parça eklenirken bir hata oluştu. ${refusal}`],
      ])
      expect(clicked).not.toHaveBeenCalled()
      expect(nativeFakes().invokesOf('save_bell_file')).toHaveLength(0)
      expect(rowsOf('entry').filter((row) => row.readonly === 0)).toHaveLength(0)
    })

    it('falls back to the file field when the dialog cannot be used, through a temporary copy that goes again', async () => {
      // The fake host has no dialog command, so the call is refused.
      const ctx = await openCard('exit')
      const field = ctx.view.find<HTMLInputElement>('[data-testid="bell-file"]')
      const clicked = vi.spyOn(field.element, 'click').mockImplementation(() => {})
      await ctx.button('add').trigger('click')
      await flushPromises()
      expect(clicked).toHaveBeenCalled()

      const file = new File(['not really a sound'], 'Teneffüs.ogg', { type: 'audio/ogg' })
      Object.defineProperty(field.element, 'files', { value: [file], configurable: true })
      await field.trigger('change')
      await flushPromises()

      // The import is named after the chosen file, as through the dialog.
      const imported = rowsOf('exit').find((row) => row.readonly === 0)!
      expect(imported.original_filename).toBe('Teneffüs')
      expect(imported.active).toBe(1)
      expect(ctx.selectedText()).toBe('Teneffüs')
      const writes = nativeFakes().invokesOf('plugin:fs|write_file')
      expect(writes).toHaveLength(1)
      expect(String(writes[0]!.args.path)).toMatch(/[\\/]temp[\\/]\d+[\\/]Teneffüs\.ogg$/)
      // The copy's folder goes again, and nothing is left in the temporary folder.
      expect(readdirSync(join(nativeFakes().appDataDir, 'temp'))).toEqual([])
    })
  })

  describe('delete', () => {
    async function withTwoImports() {
      let first!: BellRecord
      let second!: BellRecord
      const ctx = await openCard('entry', async (db) => {
        await db.getBellsByType('entry')
        first = await db.addBell('entry', userFile('birinci.mp3'), 80, 10)
        second = await db.addBell('entry', userFile('ikinci.mp3'), 80, 10)
      })
      return { ...ctx, first, second }
    }

    it('asks first and does nothing on No', async () => {
      const ctx = await withTwoImports()
      await choose(ctx.select(), ctx.first.id)
      await ctx.button('delete').trigger('click')
      await flushPromises()
      expect(ctx.confirmation.options).toMatchObject({
        title: 'Silme İşlemi Onayı',
        message: 'Bu sesi silmek istediğinize emin misiniz?',
        variant: 'danger',
        confirmText: 'Evet',
        cancelText: 'Hayır',
      })
      ctx.confirmation.cancel()
      await flushPromises()
      expect(rowsOf('entry').some((row) => row.id === ctx.first.id)).toBe(true)
    })

    it('deleting an inactive import still makes the first built-in sound active, selects it and refreshes the scheduler', async () => {
      const ctx = await withTwoImports()
      await choose(ctx.select(), ctx.first.id)
      nativeFakes().invokes = []
      await ctx.button('delete').trigger('click')
      await flushPromises()
      ctx.confirmation.confirm()
      await flushPromises()

      const rows = rowsOf('entry')
      expect(rows.some((row) => row.id === ctx.first.id)).toBe(false)
      const firstBuiltIn = rows.find((row) => row.readonly === 1)!
      expect(rows.filter((row) => row.active === 1).map((row) => row.id)).toEqual([firstBuiltIn.id])
      expect(ctx.selectedText()).toBe('Breeze (Varsayılan)')
      expect(ctx.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([['success', 'Ses başarıyla silindi.']])
      expect(nativeFakes().invokesOf('refresh_schedule')).toHaveLength(1)
    })

    it('stops and clears the preview of the deleted sound without muting', async () => {
      const ctx = await withTwoImports()
      await choose(ctx.select(), ctx.second.id)
      await ctx.button('play').trigger('click')
      await soundLoads(60)
      expect(ctx.player.currentTrack?.title).toBe('Ikinci')
      const commandsBefore = audioCommands().length

      await ctx.button('delete').trigger('click')
      await flushPromises()
      ctx.confirmation.confirm()
      await flushPromises()

      expect(ctx.player.currentTrack).toBeNull()
      expect(ctx.player.isPlaying).toBe(false)
      expect(audioCommands().slice(commandsBefore)).toEqual([])
      // Its stop timer went with it.
      await elapse(10_000)
      expect(audioCommands().slice(commandsBefore)).toEqual([])
    })

    it('shows the fixed failure text and keeps list and selection', async () => {
      const ctx = await withTwoImports()
      await choose(ctx.select(), ctx.first.id)
      nativeFakes().failStatement('DELETE FROM bells', 'database is locked')
      await ctx.button('delete').trigger('click')
      await flushPromises()
      ctx.confirmation.confirm()
      await flushPromises()
      expect(ctx.alerts.alerts.map((alert) => [alert.type, alert.message])).toEqual([['error', 'Ses silinirken bir hata oluştu.']])
      expect(output.error).toHaveBeenCalledWith('Error deleting bell:', expect.anything())
      expect(ctx.selectedText()).toBe('Birinci')
    })
  })

  describe('preview', () => {
    async function playEntry(seconds: number, duration = '10') {
      const ctx = await openCard('entry')
      await ctx.durationField().setValue(duration)
      await ctx.button('play').trigger('click')
      const audio = await soundLoads(seconds)
      return { ...ctx, audio }
    }

    it('unmutes at 80 % and plays the chosen sound at the card volume as the card kind', async () => {
      const ctx = await playEntry(60)
      expect(audioCommands()).toEqual(['mute false', 'volume 80'])
      expect(ctx.player.currentTrack).toMatchObject({
        id: 0,
        filePath: '/sounds/breeze.mp3',
        title: 'Breeze (Varsayılan)',
        volume: 80,
        duration: 10,
        owner: 'entry',
      })
      expect(ctx.player.isPlaying).toBe(true)
      expect(ctx.button('play').text()).toBe('Dur')
      expect(output.log).toHaveBeenCalledWith('[AudioControl] entry - Çalma süresi: 10 saniye')
    })

    it('stops a 60-second sound after a duration of 10 s and mutes the PC again', async () => {
      const ctx = await playEntry(60)
      await elapse(9_999)
      expect(ctx.player.isPlaying).toBe(true)
      await elapse(1)
      expect(ctx.player.isPlaying).toBe(false)
      expect(ctx.player.currentTrack).toBeNull()
      expect(audioCommands()).toEqual(['mute false', 'volume 80', 'mute true'])
    })

    it('leaves the PC unmuted when a 5-second sound ends before its duration of 10 s', async () => {
      const ctx = await playEntry(5)
      await elapse(5_000)
      ctx.audio.emit('ended')
      await elapse(5_000)
      expect(ctx.player.currentTrack).toBeNull()
      expect(audioCommands()).toEqual(['mute false', 'volume 80'])
    })

    it.each<[string, BellTypeName, boolean]>([
      ['a ceremony preview', 'ceremony', false],
      ['a silent preview', 'silent', false],
      ['an entry preview with repeat on', 'entry', true],
    ])('gives %s no stop timer', async (_, type, repeat) => {
      const ctx = await openCard(type)
      ctx.player.setLoop(repeat)
      await ctx.button('play').trigger('click')
      await soundLoads(600)
      await elapse(300_000)
      expect(ctx.player.isPlaying).toBe(true)
      expect(audioCommands()).toEqual(['mute false', 'volume 80'])
    })

    it('stops and mutes on a click on Stop, and cancels its stop timer', async () => {
      const ctx = await playEntry(60)
      await ctx.button('play').trigger('click')
      await flushPromises()
      expect(ctx.player.isPlaying).toBe(false)
      expect(ctx.button('play').text()).toBe('Oynat')
      expect(audioCommands()).toEqual(['mute false', 'volume 80', 'mute true'])
      expect(output.log).toHaveBeenCalledWith('[AudioControl] Timer temizlendi: ', 'entry')
      expect(ctx.view.emitted('manual-play')).toHaveLength(2)
    })

    it('only warns when the master volume cannot be set, and plays on', async () => {
      nativeFakes().onCommand('set_system_volume', () => {
        throw new Error('no sink')
      })
      const ctx = await playEntry(60)
      expect(output.warn).toHaveBeenCalledWith('[BellPreview] Sistem ses kontrolü sağlanamadı:', expect.anything())
      expect(ctx.player.isPlaying).toBe(true)
    })

    it('leaves a sound that replaced the preview alone when the stop timer fires', async () => {
      const ctx = await playEntry(60)
      const bell = ctx.player.setTrack({ id: 0, filePath: '/sounds/vibes.mp3', title: 'Zil', volume: 70 })
      await soundLoads(60)
      await bell
      await ctx.player.play()
      expect(ctx.button('play').text()).toBe('Oynat')
      await elapse(10_000)
      expect(ctx.player.currentTrack?.title).toBe('Zil')
      expect(ctx.player.isPlaying).toBe(true)
      expect(audioCommands()).toEqual(['mute false', 'volume 80'])
    })

    it('follows the volume slider while its sound plays', async () => {
      const ctx = await playEntry(60)
      await ctx.volumeField().setValue('35')
      expect(ctx.player.volume).toBe(35)
      expect(FakeAudio.last.volume).toBeCloseTo(0.35)
    })

    it('refuses a third digit in the duration field but lets editing keys pass', async () => {
      const ctx = await openCard('entry')
      const field = ctx.durationField()
      const press = async (key: string) => {
        const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
        field.element.dispatchEvent(event)
        return event.defaultPrevented
      }
      expect(field.element.value).toBe('30')
      expect(await press('5')).toBe(true)
      expect(await press('Backspace')).toBe(false)
      expect(await press('ArrowLeft')).toBe(false)
      await field.setValue('3')
      expect(await press('5')).toBe(false)
    })
  })
})
