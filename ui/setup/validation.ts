import type { AppSettings } from '@/db'

/** What the institution form edits: a settings record without its row id. */
export type InstitutionModel = Omit<AppSettings, 'id'>

export interface LocationSelection {
  cityId: number | null
  provinceId: number | null
  districtId: number | null
}

/** A Turkish mobile number as the phone field holds it: ten digits, the first a 5. */
const MOBILE_NUMBER = /^5\d{9}$/
const EMAIL_ADDRESS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/

const isBlank = (text: string) => text.trim() === ''

/**
 * Every rule runs, so that all faults can be corrected at once; the messages
 * come back in the form's order. The authorised person and the address are
 * free text and are not checked.
 */
export function validateInstitution(model: InstitutionModel, location: LocationSelection): string[] {
  const messages: string[] = []
  if (isBlank(model.institutionName)) messages.push('Kurum adı zorunludur')

  if (isBlank(model.phone)) messages.push('Telefon numarası zorunludur')
  else if (!MOBILE_NUMBER.test(model.phone)) messages.push('Geçerli bir Türkiye telefon numarası giriniz (5xx xxx xx xx)')

  if (isBlank(model.email)) messages.push('E-posta adresi zorunludur')
  else if (!EMAIL_ADDRESS.test(model.email)) messages.push('Geçerli bir e-posta adresi giriniz')

  if (location.cityId === null) messages.push('İl seçimi zorunludur')
  if (location.provinceId === null) messages.push('İlçe seçimi zorunludur')
  if (location.districtId === null) messages.push('Mahelle seçimi zorunludur')
  return messages
}
