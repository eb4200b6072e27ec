/**
 * Break-music playlists and their tracks. A track names the user's own file
 * by its absolute path; nothing here copies, checks or deletes files. At most
 * one playlist is active (the one the break music plays), and the positions
 * of a playlist's tracks run 1 to n without gaps. A write of several
 * statements runs them as one transaction, so that a failure keeps none.
 */
import { ensurePlaylistTracksTable, ensurePlaylistsTable } from './schema'
import { readFlag, writeFlag, type Playlist, type PlaylistTrack, type Row } from './types'

function toPlaylist(row: Row): Playlist {
  return {
    id: row.id as number,
    name: row.name as string,
    isShuffle: readFlag(row.is_shuffle),
    isActive: readFlag(row.is_active),
    createdAt: row.created_at as string,
  }
}

function toPlaylistTrack(row: Row): PlaylistTrack {
  return {
    id: row.id as number,
    playlistId: row.playlist_id as number,
    trackName: row.track_name as string,
    filePath: row.file_path as string,
    playOrder: row.play_order as number,
    createdAt: row.created_at as string,
  }
}

/** Newest first; playlists created within the same second have no defined order. */
export async function getPlaylists(): Promise<Playlist[]> {
  const db = await ensurePlaylistsTable()
  const rows = await db.select<Row[]>('SELECT * FROM playlists ORDER BY created_at DESC')
  return rows.map(toPlaylist)
}

/** A new playlist is inactive; making it active is the caller's step. */
export async function createPlaylist(name: string): Promise<Playlist> {
  const db = await ensurePlaylistsTable()
  const inserted = await db.execute('INSERT INTO playlists (name) VALUES (?)', [name])
  const [row] = await db.select<Row[]>('SELECT * FROM playlists WHERE id = ?', [inserted.lastInsertId ?? null])
  if (!row) throw new Error('Failed to retrieve created playlist')
  return toPlaylist(row)
}

export async function renamePlaylist(id: number, name: string): Promise<void> {
  const db = await ensurePlaylistsTable()
  await db.execute('UPDATE playlists SET name = ? WHERE id = ?', [name, id])
}

/**
 * Deletes a playlist with its tracks. It relies on `playlist_tracks` existing:
 * the playlist page reads the tracks, and so creates the table, before it
 * offers the deletion.
 */
export async function deletePlaylist(id: number): Promise<void> {
  const db = await ensurePlaylistsTable()
  await db.transaction([
    { query: 'DELETE FROM playlist_tracks WHERE playlist_id = ?', values: [id] },
    { query: 'DELETE FROM playlists WHERE id = ?', values: [id] },
  ])
}

/** Makes one playlist the break music's; an unknown id leaves none active. */
export async function setActivePlaylist(id: number): Promise<void> {
  const db = await ensurePlaylistsTable()
  await db.transaction([
    { query: 'UPDATE playlists SET is_active = 0' },
    { query: 'UPDATE playlists SET is_active = 1 WHERE id = ?', values: [id] },
  ])
}

export async function setPlaylistShuffle(id: number, shuffle: boolean): Promise<void> {
  const db = await ensurePlaylistsTable()
  await db.execute('UPDATE playlists SET is_shuffle = ? WHERE id = ?', [writeFlag(shuffle), id])
}

export async function getPlaylistTracks(playlistId: number): Promise<PlaylistTrack[]> {
  const db = await ensurePlaylistTracksTable()
  const rows = await db.select<Row[]>('SELECT * FROM playlist_tracks WHERE playlist_id = ? ORDER BY play_order ASC', [playlistId])
  return rows.map(toPlaylistTrack)
}

/**
 * Appends a track at the end of its playlist. The position is read inside
 * the insert, so that two additions under way together never take the same
 * one.
 */
export async function addPlaylistTrack(playlistId: number, trackName: string, filePath: string): Promise<PlaylistTrack> {
  const db = await ensurePlaylistTracksTable()
  const inserted = await db.execute(
    `INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order)
      VALUES (?, ?, ?, (SELECT COALESCE(MAX(play_order), 0) + 1 FROM playlist_tracks WHERE playlist_id = ?))`,
    [playlistId, trackName, filePath, playlistId],
  )
  const [row] = await db.select<Row[]>('SELECT * FROM playlist_tracks WHERE id = ?', [inserted.lastInsertId ?? null])
  if (!row) throw new Error('Failed to retrieve created track')
  return toPlaylistTrack(row)
}

/** Removes a track and closes the gap it leaves in the positions. */
export async function removePlaylistTrack(trackId: number): Promise<void> {
  const db = await ensurePlaylistTracksTable()
  const [track] = await db.select<{ playlist_id: number; play_order: number }[]>(
    'SELECT playlist_id, play_order FROM playlist_tracks WHERE id = ?',
    [trackId],
  )
  if (!track) throw new Error('Track not found')
  await db.transaction([
    { query: 'DELETE FROM playlist_tracks WHERE id = ?', values: [trackId] },
    {
      query: 'UPDATE playlist_tracks SET play_order = play_order - 1 WHERE playlist_id = ? AND play_order > ?',
      values: [track.playlist_id, track.play_order],
    },
  ])
}

/**
 * Stores the order of the given track ids as positions 1 to n. An id of
 * another playlist changes nothing; a track missing from the list keeps its
 * old position.
 */
export async function reorderPlaylistTracks(playlistId: number, trackIds: number[]): Promise<void> {
  const db = await ensurePlaylistTracksTable()
  await db.transaction(
    trackIds.map((trackId, index) => ({
      query: 'UPDATE playlist_tracks SET play_order = ? WHERE id = ? AND playlist_id = ?',
      values: [index + 1, trackId, playlistId],
    })),
  )
}
