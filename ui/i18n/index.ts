export { enMessages, trMessages, messages, MessageKeys, type MessageKey, type LocaleCode } from './messages'
export { i18n, setI18nLocale, t } from './i18n'
export { useLocaleStore, useLocale } from './locale'
