import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import { nativeFakes, startRun } from '@/test-utils/native'
import { FakeAudio } from '@/test-utils/fakeAudio'
import { LoadingAudio, musicPath } from './testSupport'
import { until } from '@/test-utils/settle'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
vi.mock('@/native/media', () => import('@/test-utils/media'))

let wrapper: VueWrapper | null = null

interface Fixture {
  tracks?: string[]
  active?: boolean
  shuffle?: boolean
}

/** A page run with one playlist (and an active one beside it), showing that playlist's page. */
async function open({ tracks = [], active = false, shuffle = false }: Fixture = {}) {
  const modules = await startRun(async () => ({
    db: await import('@/db'),
    page: await import('./PlaylistPage.vue'),
    audio: await import('@/player/audioPlayer'),
    alerts: await import('@/kit/alert'),
    playlists: await import('./usePlaylists'),
    // Loaded here, so that the page's own load of the dialog binding on its
    // first use answers from the module cache rather than from the disk.
    dialog: await import('@/native/dialog'),
  }))
  const { db } = modules
  const other = await db.createPlaylist('Diğer')
  await db.setActivePlaylist(other.id)
  const playlist = await db.createPlaylist('Teneffüs')
  for (const name of tracks) await db.addPlaylistTrack(playlist.id, name, musicPath(name))
  if (active) await db.setActivePlaylist(playlist.id)
  if (shuffle) await db.setPlaylistShuffle(playlist.id, true)

  const Blank = defineComponent({ render: () => null })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', component: Blank },
      { path: '/playlist/:id', name: 'playlist-detail', component: Blank },
    ],
  })
  await router.push(`/playlist/${playlist.id}`)
  wrapper = mount(modules.page.default, {
    attachTo: document.body,
    global: { plugins: [router, i18n, { install: (app) => installIcons(app) }] },
  })
  await flushPromises()
  const player = modules.audio.useAudioPlayerStore()
  const alerts = modules.alerts.useAlertStore()
  return { ...modules, view: wrapper, router, player, alerts, playlistId: playlist.id, otherId: other.id }
}

type Page = Awaited<ReturnType<typeof open>>

function testId(id: string): HTMLElement | null {
  return document.body.querySelector<HTMLElement>(`[data-testid="${id}"]`)
}

function names(page: Page): string[] {
  return page.view.findAll('[data-testid="track-name"]').map((row) => row.text())
}

/** Answers the dialog's question with the button of the given text. */
async function answer(dialog: string, text: string): Promise<void> {
  const buttons = Array.from(testId(dialog)?.querySelectorAll('button') ?? [])
  buttons.find((button) => button.textContent?.trim() === text)?.click()
  await flushPromises()
}

function lastAlert(page: Page): { type: string; message: string } | undefined {
  return page.alerts.alerts.at(-1)
}

async function playRow(page: Page, position: number): Promise<void> {
  await page.view.findAll('[data-testid="track-row"]')[position]!.find('[data-testid="track-play"]').trigger('click')
  await flushPromises()
}

beforeEach(() => {
  localStorage.clear()
  LoadingAudio.install()
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.unstubAllGlobals()
})

describe('PlaylistPage', () => {
  it('offers only Add, Update and Delete for a new playlist and shows the empty text', async () => {
    const page = await open()
    expect(page.view.find('h1').text()).toBe('Teneffüs')
    const toolbar = page.view
      .find('[data-testid="playlist-toolbar"]')
      .findAll('button')
      .map((button) => button.text())
    expect(toolbar).toEqual(['Ekle', 'Güncelle', 'Çalma Listesini Sil'])
    expect(page.view.find('[data-testid="playlist-empty"]').text()).toContain('Bu çalma listesinde henüz parça yok.')
  })

  it('appends the chosen files in the dialog order and names them without their extension', async () => {
    const page = await open({ tracks: ['ilk'] })
    const chosen = ['C:\\Müzik\\Ders Arası.Mp3', '/home/okul/parca.ogg.mp3', '/home/okul/marş.flac']
    nativeFakes().onCommand('plugin:dialog|open', () => chosen)
    await page.view.find('[data-testid="playlist-add-tracks"]').trigger('click')
    await until(() => expect(names(page)).toHaveLength(4))
    expect(nativeFakes().invokesOf('plugin:dialog|open')[0]!.args).toEqual({
      options: { multiple: true, filters: [{ name: 'Audio', extensions: ['mp3', 'wav', 'ogg'] }] },
    })
    expect(names(page)).toEqual(['ilk', 'Ders Arası', 'parca.ogg', 'marş.flac'])
    const stored = await page.db.getPlaylistTracks(page.playlistId)
    expect(stored.map((track) => [track.filePath, track.playOrder])).toEqual([
      [musicPath('ilk'), 1],
      ...chosen.map((path, i) => [path, i + 2]),
    ])
    expect(lastAlert(page)).toMatchObject({ type: 'success', message: '3 parça eklendi.' })

    const alertsBefore = page.alerts.alerts.length
    nativeFakes().onCommand('plugin:dialog|open', () => null)
    await page.view.find('[data-testid="playlist-add-tracks"]').trigger('click')
    await flushPromises()
    expect(page.alerts.alerts).toHaveLength(alertsBefore)
    expect(names(page)).toHaveLength(4)
  })

  it('adds nothing and names the file when the dialog refuses a name that is not UTF-8', async () => {
    const page = await open({ tracks: ['ilk'] })
    const refusal = 'cannot use "/home/okul/Eski/Zil\uFFFD.mp3": its file name is not valid UTF-8'
    nativeFakes().onCommand('plugin:dialog|open', () => {
      throw new Error(refusal)
    })
    await page.view.find('[data-testid="playlist-add-tracks"]').trigger('click')
    await until(() => expect(page.alerts.alerts.length).toBeGreaterThan(0))
    expect(lastAlert(page)).toMatchObject({ type: 'error', message: `Parça eklenirken bir hata oluştu. ${refusal}` })
    expect((await page.db.getPlaylistTracks(page.playlistId)).map((track) => track.trackName)).toEqual(['ilk'])
  })

  it('adds the chosen files to their playlist when another one is opened while they are added', async () => {
    const page = await open({ tracks: ['ilk'] })
    nativeFakes().onCommand('plugin:dialog|open', () => ['/home/okul/bir.mp3', '/home/okul/iki.mp3'])
    const { default: Database } = await import('@/native/sql')
    const execute = Database.prototype.execute
    let switched = false
    vi.spyOn(Database.prototype, 'execute').mockImplementation(async function (this: InstanceType<typeof Database>, query, values) {
      // The user opens the other playlist as the first file goes in.
      if (!switched && query.startsWith('INSERT INTO playlist_tracks')) {
        switched = true
        await page.router.push(`/playlist/${page.otherId}`)
        await flushPromises()
      }
      return execute.call(this, query, values)
    })
    await page.view.find('[data-testid="playlist-add-tracks"]').trigger('click')
    await until(() => expect(page.alerts.alerts.length).toBeGreaterThan(0))
    await flushPromises()
    expect(lastAlert(page)).toMatchObject({ type: 'success', message: '2 parça eklendi.' })
    expect((await page.db.getPlaylistTracks(page.playlistId)).map((track) => track.trackName)).toEqual(['ilk', 'bir', 'iki'])
    expect(await page.db.getPlaylistTracks(page.otherId)).toEqual([])
    expect(page.view.find('h1').text()).toBe('Diğer')
    expect(names(page)).toEqual([])
  })

  it('stores the order third, first, second after the third row is dragged above the first', async () => {
    const page = await open({ tracks: ['a', 'b', 'c'] })
    const rows = page.view.find('[data-testid="track-list"]').element.children
    Array.from(rows).forEach((row, i) => {
      row.getBoundingClientRect = () => ({ top: i * 60, bottom: i * 60 + 50 }) as DOMRect
    })
    await page.view.findAll('[data-testid="track-drag"]')[2]!.trigger('mousedown')
    expect(page.view.findAll('[data-testid="track-row"]')[2]!.classes()).toContain('track-row-dragging')
    // Between two rows the pointer finds none, and nothing moves.
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 55 }))
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 10 }))
    await flushPromises()
    expect(names(page)).toEqual(['c', 'a', 'b'])
    document.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    const stored = await page.db.getPlaylistTracks(page.playlistId)
    expect(stored.map((track) => [track.trackName, track.playOrder])).toEqual([
      ['c', 1],
      ['a', 2],
      ['b', 3],
    ])
    expect(page.view.find('.track-row-dragging').exists()).toBe(false)
  })

  it('puts the stored order back without an alert when saving a reorder fails', async () => {
    const page = await open({ tracks: ['a', 'b'] })
    Array.from(page.view.find('[data-testid="track-list"]').element.children).forEach((row, i) => {
      row.getBoundingClientRect = () => ({ top: i * 60, bottom: i * 60 + 50 }) as DOMRect
    })
    nativeFakes().failStatement('UPDATE playlist_tracks SET play_order', 'database is locked')
    await page.view.findAll('[data-testid="track-drag"]')[1]!.trigger('mousedown')
    document.dispatchEvent(new MouseEvent('mousemove', { clientY: 20 }))
    await flushPromises()
    expect(names(page)).toEqual(['b', 'a'])
    document.dispatchEvent(new MouseEvent('mouseup'))
    await flushPromises()
    expect(console.error).toHaveBeenCalledWith('Error saving reorder:', 'database is locked')
    expect(names(page)).toEqual(['a', 'b'])
    expect(page.alerts.alerts).toEqual([])
  })

  it('stops the player when the track loaded in it is deleted, even paused', async () => {
    const page = await open({ tracks: ['a', 'b'] })
    await playRow(page, 1)
    page.player.pause()
    await flushPromises()
    await page.view.findAll('[data-testid="track-delete"]')[1]!.trigger('click')
    await answer('track-delete-question', 'Sil')
    expect(page.player.currentTrack).toBeNull()
    expect(names(page)).toEqual(['a'])
    expect(lastAlert(page)).toMatchObject({ type: 'success', message: 'Parça silindi.' })
  })

  it('refuses to delete the active playlist after the question and stays on the page', async () => {
    const page = await open({ tracks: ['a'], active: true })
    await page.view.find('[data-testid="playlist-delete"]').trigger('click')
    await answer('playlist-delete-question', 'Sil')
    expect(lastAlert(page)).toMatchObject({ type: 'error', message: 'Aktif Çalma Listesi silinemez.' })
    expect(page.router.currentRoute.value.path).toBe(`/playlist/${page.playlistId}`)
    expect((await page.db.getPlaylists()).map((playlist) => playlist.id)).toContain(page.playlistId)
  })

  it('deletes an inactive playlist with its tracks and goes home', async () => {
    const page = await open({ tracks: ['a'] })
    await page.view.find('[data-testid="playlist-delete"]').trigger('click')
    await answer('playlist-delete-question', 'Sil')
    expect(lastAlert(page)).toMatchObject({ type: 'success', message: 'Çalma listesi silindi.' })
    expect(page.router.currentRoute.value.path).toBe('/')
    expect(await page.db.getPlaylistTracks(page.playlistId)).toEqual([])
  })

  it('puts the stored name back as the title when a rename is cancelled, and stores a confirmed one', async () => {
    const page = await open()
    await page.view.find('[data-testid="playlist-rename"]').trigger('click')
    const field = testId('playlist-rename-modal')!.querySelector('input')!
    field.value = 'Öğle Arası'
    field.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(page.view.find('h1').text()).toBe('Öğle Arası')
    await answer('playlist-rename-modal', 'İptal')
    expect(page.view.find('h1').text()).toBe('Teneffüs')

    await page.view.find('[data-testid="playlist-rename"]').trigger('click')
    const again = testId('playlist-rename-modal')!.querySelector('input')!
    again.value = 'Öğle Arası'
    again.dispatchEvent(new Event('input'))
    await answer('playlist-rename-modal', 'Güncelle')
    expect((await page.db.getPlaylists()).find((playlist) => playlist.id === page.playlistId)?.name).toBe('Öğle Arası')
    const { usePlaylists } = page.playlists
    expect(usePlaylists().playlists.value.find((playlist) => playlist.id === page.playlistId)?.name).toBe('Öğle Arası')
  })

  it('makes the playlist active and switches the mode, then hides the button', async () => {
    const page = await open({ tracks: ['a'] })
    await page.view.find('[data-testid="playlist-make-active"]').trigger('click')
    await flushPromises()
    expect(lastAlert(page)).toMatchObject({ type: 'success', message: 'Çalma listesi aktif edildi.' })
    expect(page.view.find('[data-testid="playlist-make-active"]').exists()).toBe(false)
    const active = (await page.db.getPlaylists()).filter((playlist) => playlist.isActive).map((playlist) => playlist.id)
    expect(active).toEqual([page.playlistId])

    expect(page.view.find('[data-testid="playlist-mode"]').text()).toBe('Sıralı Çal')
    await page.view.find('[data-testid="playlist-mode"]').trigger('click')
    await flushPromises()
    expect(page.view.find('[data-testid="playlist-mode"]').text()).toBe('Karışık Çal')
    expect(lastAlert(page)).toMatchObject({ message: 'Karışık Çalma modu aktif' })
  })

  it('plays on after a track ends, in order with a wrap-around, and moves the shared position', async () => {
    const page = await open({ tracks: ['a', 'b', 'c'] })
    await playRow(page, 1)
    expect(page.player.currentPlaylistTrackIndex).toBe(1)
    expect(localStorage.getItem('currentPlaylistTrackIndex')).toBe('1')
    expect(FakeAudio.last.src).toBe(`data:,asset://localhost/${encodeURIComponent(musicPath('b'))}`)
    expect(page.view.findAll('[data-testid="track-row"]')[1]!.find('[data-testid="track-pause"]').exists()).toBe(true)

    const titles: string[] = []
    for (let i = 0; i < 3; i++) {
      FakeAudio.last.emit('ended')
      await flushPromises()
      titles.push(page.player.currentTrack!.title)
    }
    expect(titles).toEqual(['c', 'a', 'b'])
  })

  it.each([
    ['passes over a track that cannot be loaded', ['a', 'missing', 'c'], ['a', 'missing', 'c'], 'c'],
    ['stops once every track has failed to load', ['missing1', 'missing2'], ['missing1', 'missing2'], null],
  ])('%s', async (_, tracks, loads, last) => {
    const page = await open({ tracks })
    const loaded: string[] = []
    page.player.$onAction(({ name, args }) => {
      if (name === 'setTrack') loaded.push((args[0] as { title: string }).title)
    })
    await playRow(page, 0)
    if (page.player.isPlaying) {
      FakeAudio.last.emit('ended')
      await flushPromises()
    }
    await flushPromises()
    expect(loaded).toEqual(loads)
    expect(page.player.isPlaying ? page.player.currentTrack?.title : null).toBe(last)
  })

  it('alternates between two tracks with shuffle on', async () => {
    const page = await open({ tracks: ['a', 'b'], shuffle: true })
    await playRow(page, 0)
    const titles: string[] = []
    for (let i = 0; i < 4; i++) {
      FakeAudio.last.emit('ended')
      await flushPromises()
      titles.push(page.player.currentTrack!.title)
    }
    expect(titles).toEqual(['b', 'a', 'b', 'a'])
  })

  it("empties the player's track-ended slot when it is left, so the playing track is the last", async () => {
    const page = await open({ tracks: ['a', 'b'] })
    await playRow(page, 0)
    wrapper!.unmount()
    wrapper = null
    FakeAudio.last.emit('ended')
    await flushPromises()
    expect(page.player.currentTrack).toBeNull()
    expect(FakeAudio.instances).toHaveLength(1)
  })

  it('leaves the slot to the break music when its next track has taken it back', async () => {
    const page = await open({ tracks: ['a', 'b'] })
    await playRow(page, 0)
    // A break-music track registers its rule as it starts.
    const breakMusicNext = vi.fn()
    page.player.onTrackEnded(breakMusicNext)
    wrapper!.unmount()
    wrapper = null
    FakeAudio.last.emit('ended')
    await flushPromises()
    expect(breakMusicNext).toHaveBeenCalledTimes(1)
  })

  it('loads the other playlist when the route moves to its page', async () => {
    const page = await open({ tracks: ['a'] })
    await page.db.addPlaylistTrack(page.otherId, 'x', musicPath('x'))
    await page.router.push(`/playlist/${page.otherId}`)
    await flushPromises()
    expect(page.view.find('h1').text()).toBe('Diğer')
    expect(names(page)).toEqual(['x'])
    expect(page.view.find('[data-testid="playlist-make-active"]').exists()).toBe(false)
  })
})
