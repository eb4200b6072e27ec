import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'
import { trackNameOf } from './usePlaylistTracks'
import { musicPath } from './testSupport'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
async function setUp() {
  const modules = await startRun(async () => ({
    db: await import('@/db'),
    tracks: await import('./usePlaylistTracks'),
    playlists: await import('./usePlaylists'),
  }))
  const { id } = await modules.db.createPlaylist('Teneffüs')
  return { ...modules, playlistId: id, list: modules.tracks.usePlaylistTracks() }
}

/** The stored rows, so the test sees the positions the file holds. */
function stored(playlistId: number): [string, number][] {
  return nativeFakes()
    .openDirect()
    .prepare('SELECT track_name, play_order FROM playlist_tracks WHERE playlist_id = ? ORDER BY play_order')
    .all(playlistId)
    .map((row) => {
      const { track_name, play_order } = row as { track_name: string; play_order: number }
      return [track_name, play_order]
    })
}

describe('usePlaylistTracks', () => {
  it('keeps the positions 1 to n without gaps through adding, removing and reordering', async () => {
    const { list, playlistId } = await setUp()
    for (const name of ['a', 'b', 'c', 'd']) await list.addTrack(playlistId, name, musicPath(name))
    expect(stored(playlistId)).toEqual([
      ['a', 1],
      ['b', 2],
      ['c', 3],
      ['d', 4],
    ])

    await list.removeTrack(list.tracks.value[1]!.id, playlistId)
    expect(stored(playlistId)).toEqual([
      ['a', 1],
      ['c', 2],
      ['d', 3],
    ])

    const [a, c, d] = list.tracks.value.map((track) => track.id)
    await list.reorder(playlistId, [d!, a!, c!])
    expect(stored(playlistId)).toEqual([
      ['d', 1],
      ['a', 2],
      ['c', 3],
    ])
    expect(list.tracks.value.map((track) => [track.trackName, track.playOrder])).toEqual(stored(playlistId))

    await list.addTrack(playlistId, 'e', musicPath('e'))
    expect(list.tracks.value.map((track) => track.trackName)).toEqual(['d', 'a', 'c', 'e'])
  })

  it('is busy while an operation runs, and a failure keeps the list and reaches the caller', async () => {
    const { list, playlistId } = await setUp()
    await list.addTrack(playlistId, 'a', musicPath('a'))
    const loading = list.loadTracks(playlistId)
    expect(list.loading.value).toBe(true)
    await loading
    expect(list.loading.value).toBe(false)

    nativeFakes().failStatement('DELETE FROM playlist_tracks', 'database is locked')
    await expect(list.removeTrack(list.tracks.value[0]!.id, playlistId)).rejects.toBe('database is locked')
    expect(list.loading.value).toBe(false)
    await expect(list.removeTrack(999, playlistId)).rejects.toThrow('Track not found')

    nativeFakes().failStatement('SELECT * FROM playlist_tracks', 'disk I/O error')
    await expect(list.loadTracks(playlistId)).rejects.toBe('disk I/O error')
    expect(list.tracks.value.map((track) => track.trackName)).toEqual(['a'])
  })

  it('holds the playlist loaded last, whatever ends after it', async () => {
    const { db, list, playlistId } = await setUp()
    await db.addPlaylistTrack(playlistId, 'a', musicPath('a'))
    const other = await db.createPlaylist('Öğle')
    await db.addPlaylistTrack(other.id, 'x', musicPath('x'))
    const names = () => list.tracks.value.map((track) => track.trackName)

    // Files still being added to the playlist that was left.
    await list.loadTracks(playlistId)
    const adding = list.addTrack(playlistId, 'b', musicPath('b'))
    await list.loadTracks(other.id)
    await adding
    expect(names()).toEqual(['x'])
    expect(stored(playlistId)).toEqual([
      ['a', 1],
      ['b', 2],
    ])

    // Two loads overlapping, the first one's read ending last.
    const { default: Database } = await import('@/native/sql')
    const select = Database.prototype.select
    let release = () => {}
    const held = new Promise<void>((resolve) => {
      release = resolve
    })
    vi.spyOn(Database.prototype, 'select').mockImplementation(async function (this: InstanceType<typeof Database>, query, values) {
      if (query.includes('FROM playlist_tracks') && values?.[0] === playlistId) await held
      return select.call(this, query, values) as never
    })
    const first = list.loadTracks(playlistId)
    await list.loadTracks(other.id)
    expect(list.loading.value).toBe(true)
    release()
    await first
    expect(names()).toEqual(['x'])
    expect(list.loading.value).toBe(false)
  })

  it('gives every caller its own list', async () => {
    const { tracks, db, list, playlistId } = await setUp()
    const other = await db.createPlaylist('Öğle')
    await db.addPlaylistTrack(other.id, 'x', musicPath('x'))
    const second = tracks.usePlaylistTracks()
    await list.addTrack(playlistId, 'a', musicPath('a'))
    await second.loadTracks(other.id)
    expect(list.tracks.value.map((track) => track.trackName)).toEqual(['a'])
    expect(second.tracks.value.map((track) => track.trackName)).toEqual(['x'])
  })
})

describe('trackNameOf', () => {
  it.each([
    ['C:\\Müzik\\Ders Arası.Mp3', 'Ders Arası'],
    ['/home/okul/Ders Arası.mp3', 'Ders Arası'],
    ['/home/okul/parca.ogg.mp3', 'parca.ogg'],
    ['/home/okul/zil.WAV', 'zil'],
    ['/home/okul/marş.flac', 'marş.flac'],
    ['/home/okul/.mp3', ''],
    ['/home/okul/', '/home/okul/'],
  ])('names %j %j', (path, name) => {
    expect(trackNameOf(path)).toBe(name)
  })
})
