import { invoke } from './core'

/**
 * The program's own native commands, one typed function each, with the
 * argument names the host reads. A failed command rejects with the host's
 * error text, as every command of the channel does.
 */

/** True only for the first start of the program on this PC. */
export function isFirstLaunch(): Promise<boolean> {
  return invoke<boolean>('is_first_launch')
}

/** Ends the program the way the tray's Quit does. */
export async function exitApp(): Promise<void> {
  await invoke<null>('exit_app')
}

/** Mutes or unmutes the PC's default output. */
export async function setSystemMute(muted: boolean): Promise<void> {
  await invoke<null>('set_system_mute', { muted })
}

/** Sets the PC's master volume, in percent. */
export async function setSystemVolume(volume: number): Promise<void> {
  await invoke<null>('set_system_volume', { volume })
}

/** Makes the native scheduler read the timetable and the bells' sounds again. */
export async function refreshSchedule(): Promise<void> {
  await invoke<unknown>('refresh_schedule')
}

/**
 * Copies a sound file into the application-data folder's "sounds" folder
 * under the given name; answers the stored path relative to that folder.
 */
export function saveBellFile(sourcePath: string, filename: string): Promise<string> {
  return invoke<string>('save_bell_file', { sourcePath, filename })
}
