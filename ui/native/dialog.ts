import { invoke } from './core'

/**
 * Native dialogs: choosing files to open or a name to save to, and message
 * boxes. Loaded on first use (`await import('@/native/dialog')`).
 */

export interface DialogFilter {
  /** Shown in the dialog's filter list, e.g. "Audio". */
  name: string
  /** Extensions without the dot, e.g. ["mp3", "wav", "ogg"]; any letter case matches. */
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  filters?: DialogFilter[]
  /** A folder to start in, or a file to preselect. */
  defaultPath?: string
  /** Allow choosing several entries; the answer is then a list. */
  multiple?: boolean
  /** Choose folders instead of files. */
  directory?: boolean
}

export interface SaveDialogOptions {
  title?: string
  filters?: DialogFilter[]
  /** A folder to start in, or a file name to propose. */
  defaultPath?: string
}

export type MessageKind = 'info' | 'warning' | 'error'

export interface MessageDialogOptions {
  title?: string
  kind?: MessageKind
  okLabel?: string
}

export interface QuestionDialogOptions extends MessageDialogOptions {
  cancelLabel?: string
}

/**
 * The dialog's refusal of a choice that holds a file whose name is not UTF-8
 * (a folder copied from an old PC): the page could neither store that path
 * nor find the file by it again. The message names each such file as the
 * file manager shows it, e.g. `cannot use "/home/okul/Zil�.mp3": its file
 * name is not valid UTF-8`.
 */
export class UnusableFileNameError extends Error {
  override name = 'UnusableFileNameError'
}

const UNUSABLE_NAME = /^cannot use ".*": (its file name is|their file names are) not valid UTF-8$/s

function refusal(error: unknown): unknown {
  return typeof error === 'string' && UNUSABLE_NAME.test(error) ? new UnusableFileNameError(error) : error
}

/**
 * Answers null when cancelled, otherwise the chosen path (a list with
 * `multiple`); rejects with {@link UnusableFileNameError} for a name that is
 * not UTF-8, and with the host's text when no dialog can be shown.
 */
export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>
export function open(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>
export function open(options?: OpenDialogOptions): Promise<string | string[] | null>
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options }).catch((error: unknown) => {
    throw refusal(error)
  })
}

/** Answers null when cancelled, otherwise the chosen path; refuses as {@link open} does. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options }).catch((error: unknown) => {
    throw refusal(error)
  })
}

function messageArgs(message: string, options?: string | QuestionDialogOptions): Record<string, unknown> {
  const given = typeof options === 'string' ? { title: options } : (options ?? {})
  return { message, ...given }
}

/** Shows a message with one button; resolves when it is closed. */
export async function message(text: string, options?: string | MessageDialogOptions): Promise<void> {
  await invoke<null>('plugin:dialog|message', messageArgs(text, options))
}

/** A yes/no question ("Yes" and "No" unless labelled otherwise). */
export function ask(text: string, options?: string | QuestionDialogOptions): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', messageArgs(text, options))
}

/** An ok/cancel question ("Ok" and "Cancel" unless labelled otherwise). */
export function confirm(text: string, options?: string | QuestionDialogOptions): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', messageArgs(text, options))
}
