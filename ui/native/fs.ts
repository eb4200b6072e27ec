import { invoke } from './core'

/** One entry of a folder listing. */
export interface DirEntry {
  name: string
  isDirectory: boolean
  isFile: boolean
  isSymlink: boolean
}

// File contents cross the bridge as base64 text: a JSON array of numbers
// would be several times larger for a sound file of a few megabytes.
const CHUNK = 0x8000

export function toBase64(data: Uint8Array): string {
  let binary = ''
  for (let i = 0; i < data.length; i += CHUNK) {
    binary += String.fromCharCode(...data.subarray(i, i + CHUNK))
  }
  return btoa(binary)
}

export function fromBase64(text: string): Uint8Array {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

export async function exists(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path })
}

export async function mkdir(path: string, options?: { recursive?: boolean }): Promise<void> {
  await invoke<null>('plugin:fs|mkdir', { path, options: { recursive: options?.recursive ?? false } })
}

export async function writeFile(path: string, data: Uint8Array): Promise<void> {
  await invoke<null>('plugin:fs|write_file', { path, data: toBase64(data) })
}

export async function remove(path: string, options?: { recursive?: boolean }): Promise<void> {
  await invoke<null>('plugin:fs|remove', { path, options: { recursive: options?.recursive ?? false } })
}

export async function readFile(path: string): Promise<Uint8Array> {
  return fromBase64(await invoke<string>('plugin:fs|read_file', { path }))
}

export async function readTextFile(path: string): Promise<string> {
  return invoke<string>('plugin:fs|read_text_file', { path })
}

export async function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('plugin:fs|read_dir', { path })
}

export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await invoke<null>('plugin:fs|copy_file', { fromPath, toPath })
}
