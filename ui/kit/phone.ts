/** At most ten digits: a Turkish number without its country code and leading zero. */
const PHONE_DIGITS = 10

function digitsOf(value: unknown): string {
  return String(value ?? '').replace(/\D/g, '')
}

/**
 * Draws a number as "(555) 123 45 67", growing group by group while it is
 * typed; with a prefix, a non-empty result reads "90 (555) 123 45 67".
 */
export function formatPhone(value: unknown, prefix?: string): string {
  const digits = digitsOf(value)
  let formatted: string
  if (digits.length === 0) formatted = ''
  else if (digits.length <= 3) formatted = `(${digits}`
  else if (digits.length <= 6) formatted = `(${digits.slice(0, 3)}) ${digits.slice(3)}`
  else if (digits.length <= 9) formatted = `(${digits.slice(0, 3)}) ${digits.slice(3, 6)} ${digits.slice(6)}`
  else formatted = `(${digits.slice(0, 3)}) ${digits.slice(3, 6)} ${digits.slice(6, 8)} ${digits.slice(8, PHONE_DIGITS)}`
  return prefix && formatted ? `${prefix} ${formatted}` : formatted
}

/**
 * The bare digits of what the field holds. The country code and the trunk
 * zero are dropped once each, so both a typed "0555…" and the prefix "90"
 * that the field shows itself leave the same ten digits.
 */
export function phoneDigits(text: string): string {
  let digits = digitsOf(text)
  if (digits.startsWith('90')) digits = digits.slice(2)
  if (digits.startsWith('0')) digits = digits.slice(1)
  return digits.slice(0, PHONE_DIGITS)
}

/** The longest text that can be typed: room for the tenth digit and no more. */
export function phoneMaxLength(prefix?: string): number {
  return prefix ? 17 : 14
}
