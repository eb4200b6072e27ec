import { createI18n } from 'vue-i18n'
import { messages, type LocaleCode } from './messages'

/**
 * The one catalogue instance of the application, in composition mode.
 * Turkish at every start; a key missing from Turkish falls back to English,
 * and a key missing from both is shown as the key itself. The warnings for
 * missing keys are off because the catalogues are checked by type and test.
 */
export const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: 'tr',
  fallbackLocale: 'en',
  messages,
  missingWarn: false,
  fallbackWarn: false,
})

/** Sets the global locale; every template text drawn through `$t` follows. */
export function setI18nLocale(code: LocaleCode): void {
  i18n.global.locale.value = code
  // The document's language decides the upper-casing of the page's CSS:
  // Turkish needs "İ" for "i", which other languages write "I".
  if (typeof document !== 'undefined') document.documentElement.lang = code
}

/** Translates a key in the current language (for scripts outside components). */
export function t(key: string, values?: Record<string, unknown>): string {
  return values === undefined ? i18n.global.t(key) : i18n.global.t(key, values)
}
