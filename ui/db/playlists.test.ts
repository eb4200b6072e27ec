import { describe, expect, it, vi } from 'vitest'
import { nativeFakes, startRun } from '@/test-utils/native'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))
const loadDb = () => startRun(() => import('@/db'))
type Db = Awaited<ReturnType<typeof loadDb>>

/** Dates a playlist back, since playlists made within one second have no defined order. */
function createdAt(id: number, when: string): void {
  nativeFakes().openDirect().prepare('UPDATE playlists SET created_at = ? WHERE id = ?').run(when, id)
}

async function playlistWithTracks(db: Db, names: string[]): Promise<number> {
  const { id } = await db.createPlaylist('Teneffüs')
  for (const name of names) await db.addPlaylistTrack(id, name, `/home/okul/Müzik/${name}.mp3`)
  return id
}

async function order(db: Db, playlistId: number): Promise<[string, number][]> {
  return (await db.getPlaylistTracks(playlistId)).map((t) => [t.trackName, t.playOrder])
}

describe('playlists repository', () => {
  it('lists a new playlist first, inactive and in order, and keeps the order on rename', async () => {
    const db = await loadDb()
    const older = await db.createPlaylist('Sabah')
    createdAt(older.id, '2026-12-01 08:00:00')
    const created = await db.createPlaylist('Öğle arası')
    expect(created).toEqual({
      id: 2,
      name: 'Öğle arası',
      isShuffle: false,
      isActive: false,
      createdAt: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/),
    })
    expect((await db.getPlaylists()).map((p) => p.name)).toEqual(['Öğle arası', 'Sabah'])
    await db.renamePlaylist(older.id, 'A – en başta olmalı mı?')
    expect((await db.getPlaylists()).map((p) => p.id)).toEqual([2, 1])
  })

  it('keeps at most one playlist active; an unknown id leaves none', async () => {
    const db = await loadDb()
    for (const name of ['a', 'b', 'c']) await db.createPlaylist(name)
    await db.setActivePlaylist(1)
    await db.setActivePlaylist(3)
    const active = (await db.getPlaylists()).filter((p) => p.isActive).map((p) => p.id)
    expect(active).toEqual([3])
    await db.setActivePlaylist(42)
    expect((await db.getPlaylists()).some((p) => p.isActive)).toBe(false)
  })

  it('stores the shuffle flag as 1 or 0', async () => {
    const db = await loadDb()
    const { id } = await db.createPlaylist('Karışık')
    await db.setPlaylistShuffle(id, true)
    expect((await db.getPlaylists())[0]!.isShuffle).toBe(true)
    await db.setPlaylistShuffle(id, false)
    expect(nativeFakes().openDirect().prepare('SELECT is_shuffle FROM playlists').pluck().get()).toBe(0)
  })

  it('deletes a playlist with its tracks, leaving other playlists alone', async () => {
    const db = await loadDb()
    const doomed = await playlistWithTracks(db, ['a', 'b'])
    const kept = await playlistWithTracks(db, ['c'])
    await db.deletePlaylist(doomed)
    expect(await db.getPlaylistTracks(doomed)).toEqual([])
    expect(await order(db, kept)).toEqual([['c', 1]])
    expect((await db.getPlaylists()).map((p) => p.id)).toEqual([kept])
  })
})

describe('tracks repository', () => {
  it('appends tracks at positions 1, 2, 3 and closes the gap of a removed one', async () => {
    const db = await loadDb()
    const id = await playlistWithTracks(db, ['bir', 'iki', 'üç'])
    const tracks = await db.getPlaylistTracks(id)
    expect(tracks[0]).toEqual({
      id: 1,
      playlistId: id,
      trackName: 'bir',
      filePath: '/home/okul/Müzik/bir.mp3',
      playOrder: 1,
      createdAt: expect.any(String),
    })
    await db.removePlaylistTrack(tracks[1]!.id)
    expect(await order(db, id)).toEqual([
      ['bir', 1],
      ['üç', 2],
    ])
    await db.addPlaylistTrack(id, 'dört', '/m/dört.mp3')
    expect(await order(db, id)).toEqual([
      ['bir', 1],
      ['üç', 2],
      ['dört', 3],
    ])
  })

  it('keeps the positions of other playlists when a track is removed', async () => {
    const db = await loadDb()
    const first = await playlistWithTracks(db, ['a', 'b', 'c'])
    const second = await playlistWithTracks(db, ['x', 'y', 'z'])
    await db.removePlaylistTrack(1)
    expect(await order(db, second)).toEqual([
      ['x', 1],
      ['y', 2],
      ['z', 3],
    ])
    expect(await order(db, first)).toEqual([
      ['b', 1],
      ['c', 2],
    ])
  })

  it('refuses to remove an unknown track and changes nothing', async () => {
    const db = await loadDb()
    const id = await playlistWithTracks(db, ['a', 'b'])
    await expect(db.removePlaylistTrack(99)).rejects.toThrow('Track not found')
    expect(await order(db, id)).toEqual([
      ['a', 1],
      ['b', 2],
    ])
  })

  it('stores a new order, ignoring ids of another playlist', async () => {
    const db = await loadDb()
    const id = await playlistWithTracks(db, ['a', 'b', 'c'])
    const other = await playlistWithTracks(db, ['x'])
    await db.reorderPlaylistTracks(id, [3, 1, 2])
    expect(await order(db, id)).toEqual([
      ['c', 1],
      ['a', 2],
      ['b', 3],
    ])
    await db.reorderPlaylistTracks(id, [4, 2])
    expect(await order(db, other)).toEqual([['x', 1]])
    // A list that leaves tracks out changes only the positions it names.
    const positions = (await db.getPlaylistTracks(id)).map((t) => [t.id, t.playOrder]).sort(([a], [b]) => a! - b!)
    expect(positions).toEqual([
      [1, 2],
      [2, 2],
      [3, 1],
    ])
  })

  it('refuses a track for a playlist that does not exist', async () => {
    const db = await loadDb()
    await db.ensurePlaylistsTable()
    await expect(db.addPlaylistTrack(7, 'a', '/a.mp3')).rejects.toMatch(/FOREIGN KEY constraint failed/)
  })

  it.each([
    ['playlist', 'playlists', (db: Db) => db.createPlaylist('Kayıp'), 'Failed to retrieve created playlist'],
    [
      'track',
      'playlist_tracks',
      async (db: Db) => db.addPlaylistTrack((await db.createPlaylist('p')).id, 't', '/t.mp3'),
      'Failed to retrieve created track',
    ],
  ] as const)('fails when the created %s cannot be read back', async (_, table, create, message) => {
    const db = await loadDb()
    await db.ensurePlaylistsTable()
    await db.ensurePlaylistTracksTable()
    // A trigger that takes the new row away again: the read-back then finds nothing.
    nativeFakes().openDirect().exec(`CREATE TRIGGER vanish AFTER INSERT ON ${table} BEGIN DELETE FROM ${table} WHERE id = NEW.id; END`)
    await expect(create(db)).rejects.toThrow(message)
  })
})
