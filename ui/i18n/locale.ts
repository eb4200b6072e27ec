import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { setI18nLocale } from './i18n'
import type { LocaleCode } from './messages'

/**
 * The language of the session. It is never written anywhere, so every start
 * of the web application is Turkish again.
 */
export const useLocaleStore = defineStore('locale', () => {
  const locale = ref<LocaleCode>('tr')

  function setLocale(code: LocaleCode): void {
    locale.value = code
    setI18nLocale(code)
  }

  return { locale, setLocale }
})

/** The language as pages see it: read-only, changed only through `setLocale`. */
export function useLocale() {
  const store = useLocaleStore()
  return {
    locale: computed(() => store.locale),
    setLocale: (code: LocaleCode) => store.setLocale(code),
  }
}
