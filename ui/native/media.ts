/**
 * Addresses the audio element can play.
 *
 * The web view's media backend loads only blob:, data:, file:, http: and
 * https: sources; addresses on the shell's own schemes (the embedded sounds
 * of app://localhost and local files on asset://localhost) fail at once. They
 * are fetched here and handed over as blob: URLs instead.
 */

const SCHEME = /^[a-z][a-z0-9+.-]*:/i
const SHELL_ORIGINS = ['app://localhost/', 'asset://localhost/']

// The player holds one track at a time, so one object URL is alive at a
// time: making the next one frees the bytes of the last.
let current: string | null = null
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

async function load(address: string): Promise<Blob> {
  const response = await fetch(address)
  if (!response.ok) {
    throw new Error(`Cannot load ${address}: ${response.status} ${response.statusText}`)
  }
  return response.blob()
}

// Sounds loaded ahead, by address: the bells' sounds are read before their
// bell is announced, so the bell plays without waiting for its file.
let kept = new Map<string, Promise<Blob>>()

/**
 * Loads these addresses ahead and keeps their bytes in place of those kept
 * before. A sound that cannot be loaded now is simply loaded when it plays.
 */
export function keepReady(addresses: readonly string[]): void {
  const next = new Map<string, Promise<Blob>>()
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

async function bytesOf(address: string): Promise<Blob> {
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
  let url: string | null = null
  try {
    url = URL.createObjectURL(await bytesOf(address))
    audio.muted = true
    audio.preload = 'auto'
    const source = url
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
    if (url !== null) URL.revokeObjectURL(url)
  }
}

export async function toPlayableUrl(address: string): Promise<string> {
  if (!isShellAddress(address)) return address
  const ticket = ++issued
  const url = URL.createObjectURL(await bytesOf(address))
  if (ticket < newestDone) {
    // A newer address was made playable meanwhile and took the one slot.
    URL.revokeObjectURL(url)
    throw new Error(`Loading ${address} was overtaken by a newer track`)
  }
  newestDone = ticket
  if (current) URL.revokeObjectURL(current)
  current = url
  return url
}
