import { getBellFilePath, getBellsByType } from '@/db'
import type { BellTypeName } from '@/db/types'
import { keepReady, warmUpPlayback } from '@/native/media'

/** The kinds of bell the scheduler announces. */
const ANNOUNCED: readonly BellTypeName[] = ['entry', 'exit', 'teacher']

/**
 * Loads the active sound of each announced kind ahead, so that a bell's
 * sound is ready when its announcement arrives, and builds the page's first
 * media pipeline on one of them. Called at start and again after each bell,
 * which picks up a sound chosen meanwhile; a failure only means the sound is
 * loaded when it plays.
 */
export async function keepBellSoundsReady(): Promise<void> {
  try {
    const active = await Promise.all(ANNOUNCED.map(async (kind) => (await getBellsByType(kind)).find((bell) => bell.active)))
    const addresses = await Promise.all(active.filter((bell) => bell !== undefined).map((bell) => getBellFilePath(bell.filepath)))
    keepReady(addresses)
    if (addresses[0] !== undefined) void warmUpPlayback(addresses[0])
  } catch (error) {
    console.warn('[Bell] Zil sesleri önceden yüklenemedi:', error)
  }
}
