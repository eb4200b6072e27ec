/**
 * Names for imported copies and playable addresses for stored sound paths.
 */
import { convertFileSrc } from '@/native/core'
import { appDataDir, join } from '@/native/path'

const UUID_PATTERN = 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'

/**
 * A random version-4 UUID in lower case. It names an imported copy in the
 * sounds folder, where a repeated name would overwrite another bell's file,
 * so the digits come from the cryptographic source rather than Math.random.
 */
export function createUuid(): string {
  const digits = crypto.getRandomValues(new Uint8Array(UUID_PATTERN.length))
  let index = 0
  return UUID_PATTERN.replace(/[xy]/g, (slot) => {
    const digit = digits[index++]! & 0x0f
    return (slot === 'x' ? digit : (digit & 0x3) | 0x8).toString(16)
  })
}

function withSlashes(path: string): string {
  return path.replace(/\\/g, '/')
}

/**
 * Turns a stored sound path into an address the audio element can load:
 * a built-in "public/sounds/…" becomes the web asset "/sounds/…"; an imported
 * "sounds/…" copy and an absolute path become the shell's local-file address.
 * Backslashes are accepted in place of slashes in every form.
 */
export async function getBellFilePath(storedPath: string): Promise<string> {
  const path = withSlashes(storedPath)
  if (path.startsWith('public/')) {
    return `/${path.slice('public/'.length)}`
  }
  if (path.startsWith('sounds/')) {
    const joined = await join(await appDataDir(), storedPath)
    return convertFileSrc(withSlashes(joined))
  }
  return convertFileSrc(path)
}

/**
 * The address of a playlist track, which is always the user's own file at an
 * absolute path: as it stands, a path beginning with "/" would be taken for
 * one of the program's own web assets.
 */
export function getTrackFileAddress(filePath: string): string {
  return convertFileSrc(filePath)
}
