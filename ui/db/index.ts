/** The bell database: the only way the web application reaches its records. */
export { getDatabase, type Connection } from './database'
export {
  DEFAULT_MUSIC_BROADCAST_VOLUME,
  ensureAppSettingsTable,
  ensureBellTables,
  ensurePlaylistTracksTable,
  ensurePlaylistsTable,
  ensurePreferencesTable,
  ensureScheduleTable,
} from './schema'
export {
  BELL_MELODIES,
  BELL_TYPE_NAMES,
  DEFAULT_BELLS,
  DEFAULT_BELL_VOLUME,
  MELODY_BELL_TYPES,
  type BellMelody,
  type DefaultBell,
} from './catalogue'
export { createUuid, getBellFilePath, getTrackFileAddress } from './sounds'
export {
  DEFAULT_PREFERENCES,
  getAppSettings,
  getPreferences,
  saveAppSettings,
  savePreferences,
  type SaveAppSettingsOptions,
} from './settings'
export { addBell, addBellFromFile, deleteBell, getBellsByType, setActiveBell, updateBell } from './bells'
export {
  PERIODS_PER_DAY,
  WRITE_IN_PROGRESS_MESSAGE,
  emptyPeriod,
  clearAllTeacherTimes,
  copyScheduleTimes,
  getScheduleTimes,
  saveScheduleTimes,
  scheduleWriteInProgress,
} from './schedule'
export {
  addPlaylistTrack,
  createPlaylist,
  deletePlaylist,
  getPlaylistTracks,
  getPlaylists,
  removePlaylistTrack,
  renamePlaylist,
  reorderPlaylistTracks,
  setActivePlaylist,
  setPlaylistShuffle,
} from './playlists'
export { useSchedule, type UseSchedule } from './useSchedule'
export type {
  AppSettings,
  AppSettingsInput,
  BellRecord,
  BellTypeName,
  Playlist,
  PlaylistTrack,
  ScheduleTime,
  UserPreferences,
} from './types'
