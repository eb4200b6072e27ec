import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import { institution } from './testSupport'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
let wrapper: VueWrapper | null = null

async function draw({ music = true } = {}) {
  const modules = await startRun(async () => ({
    db: await import('@/db'),
    sidebar: await import('@/shell/Sidebar.vue'),
    settings: await import('@/stores/settings'),
    playlists: await import('./usePlaylists'),
    alerts: await import('@/kit/alert'),
  }))
  await modules.db.saveAppSettings({ ...institution, musicBroadcastEnabled: music })
  nativeFakes().statements = []
  const Blank = defineComponent({ render: () => null })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/', '/ceremony', '/settings/settings', '/settings/bell', '/settings/hours', '/playlist/:id'].map((path) => ({
      path,
      component: Blank,
    })),
  })
  await router.push('/')
  wrapper = mount(modules.sidebar.default, {
    attachTo: document.body,
    global: { plugins: [router, i18n, { install: (app) => installIcons(app) }] },
  })
  await flushPromises()
  return { ...modules, view: wrapper, router, alerts: modules.alerts.useAlertStore() }
}

type Drawn = Awaited<ReturnType<typeof draw>>

function entries(drawn: Drawn) {
  return drawn.view.findAll('[data-testid="side-playlist"]').map((link) => ({
    name: link.text(),
    active: link.classes('pl-active'),
    checked: link.find('[data-testid="side-playlist-active"]').exists(),
    to: link.attributes('href'),
  }))
}

function nameField(): HTMLInputElement {
  return document.body.querySelector<HTMLInputElement>('[data-testid="side-add-playlist-modal"] input')!
}

async function type(text: string): Promise<void> {
  const field = nameField()
  field.value = text
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

async function click(drawn: Drawn, id: string): Promise<void> {
  const inBody = document.body.querySelector<HTMLElement>(`[data-testid="${id}"]`)
  if (inBody) inBody.click()
  else await drawn.view.find(`[data-testid="${id}"]`).trigger('click')
  await flushPromises()
}

async function addPlaylist(drawn: Drawn, name: string): Promise<void> {
  await click(drawn, 'side-add-playlist')
  await type(name)
  await click(drawn, 'side-add-playlist-save')
}

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe("the sidebar's playlist section", () => {
  it('is absent and reads no playlist while break music is off, and appears filled when it is switched on', async () => {
    const drawn = await draw({ music: false })
    expect(drawn.view.find('[data-testid="side-playlists"]').exists()).toBe(false)
    expect(nativeFakes().statements.some((call) => call.sql.includes('FROM playlists'))).toBe(false)

    await drawn.db.createPlaylist('Sabah')
    await drawn.db.saveAppSettings({ ...institution, musicBroadcastEnabled: true })
    await drawn.settings.useSettingsStore().loadSettings()
    await flushPromises()
    expect(drawn.view.find('[data-testid="side-playlists-divider"]').exists()).toBe(true)
    expect(drawn.view.find('[data-testid="side-playlists"]').text()).toContain('Çalma Listeleri')
    expect(entries(drawn).map((entry) => entry.name)).toEqual(['Sabah'])
  })

  it('makes the first playlist active and lists a second one above it, inactive', async () => {
    const drawn = await draw()
    await addPlaylist(drawn, 'Sabah')
    expect(drawn.alerts.alerts.at(-1)).toMatchObject({ type: 'success', message: 'Çalma listesi eklendi.' })
    expect(document.body.querySelector('[data-testid="side-add-playlist-modal"]')).toBeNull()
    nativeFakes().openDirect().prepare("UPDATE playlists SET created_at = '2026-01-01 08:00:00'").run()
    await addPlaylist(drawn, 'Öğle')
    expect(entries(drawn)).toEqual([
      { name: 'Öğle', active: false, checked: false, to: '/playlist/2' },
      { name: 'Sabah', active: true, checked: true, to: '/playlist/1' },
    ])
    expect(drawn.router.currentRoute.value.path).toBe('/')
  })

  it('cuts the name at 30 characters and stores an empty name as it is', async () => {
    const drawn = await draw()
    await click(drawn, 'side-add-playlist')
    expect(nameField().maxLength).toBe(30)
    await type('Çok uzun bir çalma listesi adı, otuzdan fazla')
    expect(nameField().value).toBe('Çok uzun bir çalma listesi adı')
    await click(drawn, 'side-add-playlist-cancel')

    await addPlaylist(drawn, '')
    expect(entries(drawn)).toMatchObject([{ name: '' }])
    expect((await drawn.db.getPlaylists())[0]!.name).toBe('')
  })

  it('discards the typed name on cancel and opens again empty', async () => {
    const drawn = await draw()
    await click(drawn, 'side-add-playlist')
    await type('Yarım')
    await click(drawn, 'side-add-playlist-cancel')
    expect(document.body.querySelector('[data-testid="side-add-playlist-modal"]')).toBeNull()
    await click(drawn, 'side-add-playlist')
    expect(nameField().value).toBe('')
    expect(await drawn.db.getPlaylists()).toEqual([])
  })

  it('keeps the modal open with the typed name when the save fails', async () => {
    const drawn = await draw()
    nativeFakes().failStatement('INSERT INTO playlists', 'database is locked')
    await addPlaylist(drawn, 'Sabah')
    expect(drawn.alerts.alerts.at(-1)).toMatchObject({
      type: 'error',
      message: 'Çalma listesi kaydedilirken bir hata oluştu.',
    })
    expect(nameField().value).toBe('Sabah')
  })

  it('follows changes made through the shared list at once', async () => {
    const drawn = await draw()
    await addPlaylist(drawn, 'Sabah')
    const { usePlaylists } = drawn.playlists
    await usePlaylists().update(1, 'Akşam')
    await flushPromises()
    expect(entries(drawn).map((entry) => entry.name)).toEqual(['Akşam'])
  })
})
