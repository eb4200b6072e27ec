/**
 * The web application's way to ask the native scheduler to reload the
 * timetable and the bells' sounds from the file.
 */
import { invoke } from '@/native/core'

/** Asks the native scheduler to reload; the stored rows stand even when it fails. */
export async function refreshScheduler(): Promise<void> {
  try {
    await invoke('refresh_schedule')
  } catch (error) {
    console.error('Yerel zamanlayıcı yenilenemedi:', error)
  }
}
