import { describe, expect, it } from 'vitest'
import { phoneDigits } from '@/kit'
import { validateInstitution, type InstitutionModel } from './validation'

const valid: InstitutionModel = {
  institutionName: 'Gazi Lisesi',
  authorizedPerson: '',
  city: 'İSTANBUL',
  province: 'KADIKÖY',
  district: 'CAFERAĞA MAH',
  address: '',
  phone: '5321234567',
  email: 'lise@example.com',
  logo: '',
  teacherBellEnabled: false,
  musicBroadcastEnabled: false,
  musicBroadcastVolume: 50,
}
const chosen = { cityId: 40, provinceId: 1, districtId: 1 }
const none = { cityId: null, provinceId: null, districtId: null }

describe('institution validation', () => {
  it('reports all six faults of an empty form, in order, and ignores person and address', () => {
    const empty = { ...valid, institutionName: '', phone: '', email: '', authorizedPerson: '', address: '' }
    expect(validateInstitution(empty, none)).toEqual([
      'Kurum adı zorunludur',
      'Telefon numarası zorunludur',
      'E-posta adresi zorunludur',
      'İl seçimi zorunludur',
      'İlçe seçimi zorunludur',
      'Mahelle seçimi zorunludur',
    ])
    expect(validateInstitution(valid, chosen)).toEqual([])
  })

  it.each([
    ['blank name', { institutionName: '   ' }, 'Kurum adı zorunludur'],
    ['blank phone', { phone: ' ' }, 'Telefon numarası zorunludur'],
    ['landline number', { phone: '2161234567' }, 'Geçerli bir Türkiye telefon numarası giriniz (5xx xxx xx xx)'],
    ['nine digits', { phone: '532123456' }, 'Geçerli bir Türkiye telefon numarası giriniz (5xx xxx xx xx)'],
    ['blank e-mail', { email: '\t' }, 'E-posta adresi zorunludur'],
    ['blank inside the e-mail', { email: 'okul @example.com' }, 'Geçerli bir e-posta adresi giriniz'],
    ['no dot after the at sign', { email: 'okul@example' }, 'Geçerli bir e-posta adresi giriniz'],
    ['two at signs', { email: 'a@b@c.com' }, 'Geçerli bir e-posta adresi giriniz'],
    ['nothing after the dot', { email: 'okul@example.' }, 'Geçerli bir e-posta adresi giriniz'],
  ])('%s fails with its own message only', (_case, change, message) => {
    expect(validateInstitution({ ...valid, ...change }, chosen)).toEqual([message])
  })

  it('passes a mobile number typed with the trunk zero and blanks, as the phone field holds it', () => {
    const typed = phoneDigits('0532 123 45 67')
    expect(typed).toBe('5321234567')
    expect(validateInstitution({ ...valid, phone: typed }, chosen)).toEqual([])
    expect(validateInstitution({ ...valid, email: 'ad.soyad@okul.k12.tr' }, chosen)).toEqual([])
  })

  it('asks for each location level that has no choice, even when names are stored', () => {
    expect(validateInstitution(valid, { cityId: 40, provinceId: null, districtId: null })).toEqual([
      'İlçe seçimi zorunludur',
      'Mahelle seçimi zorunludur',
    ])
  })
})
