import { enMessages, type MessageKey } from './en'
import { trMessages } from './tr'

export { enMessages, trMessages, type MessageKey }

/** The locale codes the language menu offers. */
export type LocaleCode = 'tr' | 'en'

/** The catalogues by locale code. */
export const messages: Record<LocaleCode, Record<MessageKey, string>> = {
  tr: trMessages,
  en: enMessages,
}

/**
 * One entry per key, valued by the key itself, so that pages can name a key
 * through a checked constant (`MessageKeys.hours_saved`) instead of a bare
 * string. Built once from the English keys.
 */
export const MessageKeys = Object.freeze(Object.fromEntries(Object.keys(enMessages).map((key) => [key, key]))) as {
  readonly [K in MessageKey]: K
}
