/**
 * Addresses the audio element can play.
 *
 * The web view's media backend loads only blob:, data:, file:, http: and
 * https: sources; addresses on the shell's own schemes (the embedded sounds
 * of app://localhost and local files on asset://localhost) fail at once.
 *
 * A local file is handed over as a file: address: the backend reads it from
 * disk as it plays, so a track of an hour costs no more memory than one of a
 * minute, and no request crosses the web view's loader. The local-file scheme
 * is asked for the file's first byte before: it answers only for a file its
 * scope admits, so the element is given no file that the page could not read.
 *
 * An embedded sound exists only inside the program, so it is fetched and
 * handed over as a data: URL, decoded into memory whole; these are the small
 * built-in sounds. Never as a blob: URL: the backend streams a blob: source
 * through the web view's loader, with a range request each time it reads
 * elsewhere, and that request fails now and then; when it fails while the
 * pipeline is still being built, the backend stops it from the page's script
 * thread while one of the pipeline's threads waits on that thread, and the
 * page hangs for good, with no sound and no bell after it.
 */

const SCHEME = /^[a-z][a-z0-9+.-]*:/i
const PAGE_ORIGIN = 'app://localhost/'
const LOCAL_FILE_ORIGIN = 'asset://localhost/'

// Calls may overlap (a bell interrupting a track that is still loading); the
// newest call's URL is the one that stays.
let issued = 0
let newestDone = 0

function isLocalFile(address: string): boolean {
  return address.startsWith(LOCAL_FILE_ORIGIN)
}

/** Whether the address names a sound embedded in the program. */
function isEmbedded(address: string): boolean {
  if (address.startsWith(PAGE_ORIGIN)) return true
  // A path without a scheme is a path of the page's own origin; "//host"
  // names another host and is left alone.
  return !SCHEME.test(address) && !address.startsWith('//')
}

function isShellAddress(address: string): boolean {
  return isLocalFile(address) || isEmbedded(address)
}

/**
 * The file: address of a local file's address, once the local-file scheme
 * has answered for the file. The scheme answers one byte, so even a long
 * track is not read here.
 */
async function fileUrlOf(address: string): Promise<string> {
  const encoded = address.slice(LOCAL_FILE_ORIGIN.length).split(/[?#]/, 1)[0] ?? ''
  const path = decodeURIComponent(encoded)
  const response = await fetch(address, { headers: { Range: 'bytes=0-0' } })
  await response.body?.cancel()
  if (!response.ok) {
    throw new Error(`Cannot load ${address}: ${response.status} ${response.statusText}`)
  }
  const absolute = path.startsWith('/') ? path : `/${path}`
  return `file://${absolute.split('/').map(encodeURIComponent).join('/')}`
}

function readAsDataUrl(bytes: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.addEventListener('load', () => resolve(reader.result as string))
    reader.addEventListener('error', () => reject(reader.error ?? new Error('The sound could not be read')))
    reader.readAsDataURL(bytes)
  })
}

async function dataUrlOf(address: string): Promise<string> {
  const response = await fetch(address)
  if (!response.ok) {
    throw new Error(`Cannot load ${address}: ${response.status} ${response.statusText}`)
  }
  return readAsDataUrl(await response.blob())
}

// Embedded sounds loaded ahead, by address: the bells' sounds are read
// before their bell is announced, so the bell plays without waiting for
// them. A local file needs nothing ahead: it is read as it plays.
let kept = new Map<string, Promise<string>>()

/**
 * Loads these addresses ahead and keeps them, ready to play, in place of
 * those kept before. A sound that cannot be loaded now is simply loaded when it plays.
 */
export function keepReady(addresses: readonly string[]): void {
  const next = new Map<string, Promise<string>>()
  for (const address of new Set(addresses.filter(isEmbedded))) {
    const loading = kept.get(address) ?? dataUrlOf(address)
    // A failed load is not kept; the sound is loaded again when it plays.
    loading.catch(() => {
      if (kept.get(address) === loading) kept.delete(address)
    })
    next.set(address, loading)
  }
  kept = next
}

async function playableUrlFor(address: string): Promise<string> {
  if (isLocalFile(address)) return fileUrlOf(address)
  const loading = kept.get(address)
  if (loading) {
    try {
      return await loading
    } catch {
      // Loaded ahead in vain; the sound is read now.
    }
  }
  return dataUrlOf(address)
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
    const source = await playableUrlFor(address)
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
  const url = await playableUrlFor(address)
  if (ticket < newestDone) {
    // A newer address was made playable meanwhile; this track is not played.
    throw new Error(`Loading ${address} was overtaken by a newer track`)
  }
  newestDone = ticket
  return url
}
