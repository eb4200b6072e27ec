/**
 * The web application's way to ask the native scheduler to reload the
 * timetable and the bells' sounds from the file.
 */
import { refreshSchedule } from '@/native/commands'

/** Asks the native scheduler to reload; the stored rows stand even when it fails. */
export async function refreshScheduler(): Promise<void> {
  try {
    await refreshSchedule()
  } catch (error) {
    console.error('Yerel zamanlayıcı yenilenemedi:', error)
  }
}
