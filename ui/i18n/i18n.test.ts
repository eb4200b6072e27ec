import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { enMessages, i18n, messages, MessageKeys, t, trMessages, useLocale, useLocaleStore } from '@/i18n'

const PLACEHOLDERS = new Set(['count', 'row', 'row1', 'row2', 'time'])

beforeEach(() => {
  i18n.global.locale.value = 'tr'
})

describe('catalogues', () => {
  it('hold the same 179 keys in both languages', () => {
    const en = Object.keys(enMessages).sort()
    expect(en).toHaveLength(179)
    expect(Object.keys(trMessages).sort()).toEqual(en)
    expect(messages.tr).toBe(trMessages)
    expect(messages.en).toBe(enMessages)
  })

  it('name every key of the English catalogue in MessageKeys, valued by itself', () => {
    expect(Object.keys(MessageKeys).sort()).toEqual(Object.keys(enMessages).sort())
    for (const [key, value] of Object.entries(MessageKeys)) expect(value).toBe(key)
    expect(MessageKeys.hours_saved).toBe('hours_saved')
  })

  it('use lower-case keys, except bellRinging', () => {
    const odd = Object.keys(enMessages).filter((key) => !/^[a-z0-9]+(_[a-z0-9]+)*$/.test(key))
    expect(odd).toEqual(['bellRinging'])
  })

  // The message compiler gives "@", "|" and braces a meaning of their own, so
  // any of them outside a known placeholder would change what is shown.
  it.each(['tr', 'en'] as const)('hold in %s only plain text and the known placeholders', (code) => {
    for (const [key, text] of Object.entries(messages[code])) {
      expect(text, key).not.toMatch(/[@|]/)
      const stripped = text.replace(/\{(\w+)\}/g, (whole, name: string) => (PLACEHOLDERS.has(name) ? '' : whole))
      expect(stripped, key).not.toMatch(/[{}]/)
      expect(text.trim(), key).not.toBe('')
    }
  })

  it.each(['tr', 'en'] as const)('are shown in %s exactly as written', (code) => {
    i18n.global.locale.value = code
    for (const [key, text] of Object.entries(messages[code])) {
      if (text.includes('{')) continue
      expect(t(key), key).toBe(text)
    }
  })
})

describe('translation', () => {
  it('substitutes placeholders with the values given, in the current language', () => {
    expect(t(MessageKeys.copied_to_days, { count: 3 })).toBe('3 güne başarıyla kopyalandı.')
    expect(t('all_bells_required', { row: 4 })).toBe('Satır 4: Tüm zil saatleri doldurulmalıdır.')
    expect(t('entry_bell_sequence_order', { row1: 2, row2: 1 })).toMatch(/^2\. ders giriş zili, 1\. ders/)
    expect(t('duplicate_bell_time', { time: '08:30' })).toMatch(/^08:30 saatinde çakışma vardır\./)
    i18n.global.locale.value = 'en'
    expect(t('all_bells_required', { row: 4 })).toBe('Row 4: All bell times must be filled.')
    expect(t('copied_to_days', { count: 3 })).toBe('Successfully copied to 3 days.')
  })

  it('shows a key that neither catalogue holds as the key itself', () => {
    expect(t('no_such_key')).toBe('no_such_key')
    i18n.global.locale.value = 'en'
    expect(t('no_such_key')).toBe('no_such_key')
  })

  it('falls back to English for a key the Turkish catalogue lacks', () => {
    i18n.global.mergeLocaleMessage('en', { only_in_english: 'English only' })
    try {
      expect(t('only_in_english')).toBe('English only')
    } finally {
      i18n.global.setLocaleMessage('en', enMessages)
    }
  })

  it('keeps the two languages apart where they say different things', () => {
    expect(t('ceremony')).toBe('Tören')
    expect(t('silent')).toBe('Sessiz')
    i18n.global.locale.value = 'en'
    expect(t('ceremony')).toBe('National Anthem')
    expect(t('silent')).toBe('Moment of Silence')
  })
})

describe('locale store and useLocale', () => {
  it('starts in Turkish and switches the catalogue instance', () => {
    const { locale, setLocale } = useLocale()
    expect(locale.value).toBe('tr')
    setLocale('en')
    expect(locale.value).toBe('en')
    expect(useLocaleStore().locale).toBe('en')
    expect(i18n.global.locale.value).toBe('en')
    expect(t('menu_home')).toBe('Home')
    // The document's language follows, so the page's upper-casing is the language's own.
    expect(document.documentElement.lang).toBe('en')
    setLocale('tr')
    expect(document.documentElement.lang).toBe('tr')
  })

  it('is Turkish again after a reload, whatever was chosen before', () => {
    useLocaleStore().setLocale('en')
    // A reload creates a new store; the frame applies its locale at start.
    setActivePinia(createPinia())
    const store = useLocaleStore()
    store.setLocale(store.locale)
    expect(store.locale).toBe('tr')
    expect(t('menu_home')).toBe('Ana Sayfa')
  })

  it('redraws template texts on a switch', async () => {
    const Page = defineComponent({ template: `<p>{{ $t('menu_home') }} / {{ $t('copied_to_days', { count: 2 }) }}</p>` })
    const wrapper = mount(Page, { global: { plugins: [i18n] } })
    expect(wrapper.text()).toBe('Ana Sayfa / 2 güne başarıyla kopyalandı.')
    useLocale().setLocale('en')
    await nextTick()
    expect(wrapper.text()).toBe('Home / Successfully copied to 2 days.')
  })
})
