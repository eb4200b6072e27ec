/**
 * Addresses the audio element can play.
 *
 * The web view's media backend loads only blob:, data:, file:, http: and
 * https: sources; addresses on the shell's own schemes (the embedded sounds
 * of app://localhost and local files on asset://localhost) fail at once. They
 * are fetched here and handed over as data: URLs.
 *
 * Not as blob: URLs: the backend streams a blob: source through the web
 * view's loader, with a range request each time it reads elsewhere in the
 * file, and while it looks a new sound over it asks for the bytes from the
 * file's very end on. That request fails now and then (2 loads in 40 of the
 * anthem). The sound then fails to load, and when the failure comes while
 * the pipeline is still being built, the backend stops it from the page's
 * script thread while one of the pipeline's threads waits on that thread:
 * the page hangs for good, with no sound, no countdown and no bell after it.
 * A data: source is decoded into memory whole and read from there, with no
 * request that can fail.
 */

const SCHEME = /^[a-z][a-z0-9+.-]*:/i
const SHELL_ORIGINS = ['app://localhost/', 'asset://localhost/']

// Calls may overlap (a bell interrupting a track that is still loading); the
// newest call's URL is the one that stays.
let issued = 0
let newestDone = 0

function isShellAddress(address: string): boolean {
  if (SHELL_ORIGINS.some((origin) => address.startsWith(origin))) return true
  // A path without a scheme is a path of the page's own origin; "//host"
  // names another host and is left alone.
  return !SCHEME.test(address) && !address.startsWith('//')
}

function dataUrlOf(bytes: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.addEventListener('load', () => resolve(reader.result as string))
    reader.addEventListener('error', () => reject(reader.error ?? new Error('The sound could not be read')))
    reader.readAsDataURL(bytes)
  })
}

async function load(address: string): Promise<string> {
  const response = await fetch(address)
  if (!response.ok) {
    throw new Error(`Cannot load ${address}: ${response.status} ${response.statusText}`)
  }
  return dataUrlOf(await response.blob())
}

// Sounds loaded ahead, by address: the bells' sounds are read before their
// bell is announced, so the bell plays without waiting for its file.
let kept = new Map<string, Promise<string>>()

/**
 * Loads these addresses ahead and keeps them, ready to play, in place of
 * those kept before. A sound that cannot be loaded now is simply loaded when it plays.
 */
export function keepReady(addresses: readonly string[]): void {
  const next = new Map<string, Promise<string>>()
  for (const address of new Set(addresses.filter(isShellAddress))) {
    const loading = kept.get(address) ?? load(address)
    // A failed load is not kept; the sound is loaded again when it plays.
    loading.catch(() => {
      if (kept.get(address) === loading) kept.delete(address)
    })
    next.set(address, loading)
  }
  kept = next
}

async function dataUrlFor(address: string): Promise<string> {
  const loading = kept.get(address)
  if (loading) {
    try {
      return await loading
    } catch {
      // Loaded ahead in vain; the sound is read now.
    }
  }
  return load(address)
}

/** How long the media backend is given to build its first pipeline. */
const WARM_UP_LIMIT_MS = 10_000
let warmedUp = false

/**
 * Builds the web view's first media pipeline ahead, on a sound that is then
 * never played. The first pipeline of a page loads the media backend's
 * decoders and connects to the sound server, and holds up the page's script
 * thread while it does: built when the first bell rings, it made that bell
 * several hundred milliseconds late. Only the first call of a page does
 * anything; a sound that cannot be loaded leaves the work to the first bell.
 */
export async function warmUpPlayback(address: string): Promise<void> {
  if (warmedUp || !isShellAddress(address)) return
  warmedUp = true
  const audio = new Audio()
  try {
    const source = await dataUrlFor(address)
    audio.muted = true
    audio.preload = 'auto'
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, WARM_UP_LIMIT_MS)
      const done = () => {
        clearTimeout(timer)
        resolve()
      }
      audio.addEventListener('canplay', done, { once: true })
      audio.addEventListener('error', done, { once: true })
      audio.src = source
      audio.load()
    })
  } catch {
    // The first bell builds the pipeline instead.
  } finally {
    audio.removeAttribute('src')
    audio.load()
  }
}

export async function toPlayableUrl(address: string): Promise<string> {
  if (!isShellAddress(address)) return address
  const ticket = ++issued
  const url = await dataUrlFor(address)
  if (ticket < newestDone) {
    // A newer address was made playable meanwhile; this track is not played.
    throw new Error(`Loading ${address} was overtaken by a newer track`)
  }
  newestDone = ticket
  return url
}
