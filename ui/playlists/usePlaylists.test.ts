import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const load = () =>
  startRun(async () => ({ ...(await import('./usePlaylists')), getPlaylistTracks: (await import('@/db')).getPlaylistTracks }))

describe('usePlaylists', () => {
  it('shares one list among its callers, and every write reloads it', async () => {
    const { usePlaylists, getPlaylistTracks } = await load()
    const sidebar = usePlaylists()
    const page = usePlaylists()
    const first = await sidebar.add('Sabah')
    nativeFakes().openDirect().prepare("UPDATE playlists SET created_at = '2026-01-01 08:00:00'").run()
    const second = await page.add('Öğle')
    expect(sidebar.playlists.value.map((playlist) => playlist.name)).toEqual(['Öğle', 'Sabah'])

    await page.setActive(first.id)
    await page.toggleShuffle(second.id, true)
    await page.update(second.id, '  Öğle  ')
    expect(sidebar.playlists.value).toMatchObject([
      { id: second.id, name: '  Öğle  ', isShuffle: true, isActive: false },
      { id: first.id, isActive: true },
    ])

    // The page has read the playlist's tracks before it offers the deletion.
    await getPlaylistTracks(second.id)
    await page.remove(second.id)
    expect(sidebar.playlists.value.map((playlist) => playlist.id)).toEqual([first.id])
  })

  it('skips the reload after a failed write and keeps the list after a failed reload', async () => {
    const { usePlaylists } = await load()
    const { playlists, add, update, loadPlaylists } = usePlaylists()
    const created = await add('Sabah')
    nativeFakes().failStatement('UPDATE playlists SET name', 'database is locked')
    const reads = () => nativeFakes().statements.filter((call) => call.sql.startsWith('SELECT * FROM playlists ORDER')).length
    const before = reads()
    await expect(update(created.id, 'Akşam')).rejects.toBe('database is locked')
    expect(reads()).toBe(before)

    nativeFakes().failStatement('SELECT * FROM playlists ORDER', 'disk I/O error')
    await expect(loadPlaylists()).rejects.toBe('disk I/O error')
    expect(playlists.value.map((playlist) => playlist.name)).toEqual(['Sabah'])
  })
})
