export interface SelectOption {
  value: unknown
  label: string
}

type OptionRecord = Record<string, unknown>

function field(record: unknown, key: string): unknown {
  return record !== null && typeof record === 'object' ? (record as OptionRecord)[key] : undefined
}

function textOf(record: unknown): string {
  return record !== null && typeof record === 'object' ? JSON.stringify(record) : String(record)
}

/**
 * Turns records into options. The value is the `valueKey` field, else
 * `value`, else `Id`, else the position; the text is `label`, else the
 * location data set's `City`, `Province` or `District`, else the record.
 */
export function selectOptions(records: readonly unknown[], valueKey?: string): SelectOption[] {
  return records.map((record, index) => {
    const keyed = valueKey === undefined ? undefined : field(record, valueKey)
    const value = keyed ?? field(record, 'value') ?? field(record, 'Id') ?? index
    const label = field(record, 'label') ?? field(record, 'City') ?? field(record, 'Province') ?? field(record, 'District')
    return { value, label: label === undefined ? textOf(record) : String(label) }
  })
}

/** The text under which a value is held by the native select. */
export function optionText(value: unknown): string {
  return String(value)
}

/**
 * Reads the chosen option's value text back into a value: the placeholder
 * (or nothing) gives `nullValue`; with a null `nullValue` a numeric text
 * gives its number, so ids come back as the numbers they were.
 */
export function parseSelectValue(text: string, nullValue: unknown): unknown {
  if (text === '' || text === optionText(nullValue)) return nullValue
  if (nullValue === null && text.trim() !== '' && !Number.isNaN(Number(text))) return Number(text)
  return text
}
