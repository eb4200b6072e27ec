/**
 * Records that many tests store before they open a page. Each test names, in
 * `changes`, every field that it looks at or that its page relies on, so the
 * shared values can change without changing what a test shows.
 */
import type { AppSettingsInput } from '@/db'

/** A set-up school with teacher bells and break music off, no logo and no stored music volume. */
export function institutionSettings(changes: Partial<AppSettingsInput> = {}): AppSettingsInput {
  return {
    institutionName: 'Atatürk İlkokulu',
    authorizedPerson: 'Ayşe Yılmaz',
    city: 'Ankara',
    province: 'Çankaya',
    district: 'Kızılay',
    address: 'Atatürk Bulvarı 1',
    phone: '3121234567',
    email: 'okul@example.com',
    teacherBellEnabled: false,
    musicBroadcastEnabled: false,
    ...changes,
  }
}
