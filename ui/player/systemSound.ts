/**
 * The PC's own output around every sound of the program: the start-up hook
 * leaves it muted, and a bell or a bell card's preview unmutes it at one fixed
 * master volume, whatever the sound's own volume. Both reject with the host's
 * error text; each caller logs the failure in its own words and plays on.
 */
import { setSystemMute, setSystemVolume } from '@/native/commands'

/** The PC's master volume, in percent, whenever a bell or a preview is heard. */
export const BELL_MASTER_VOLUME = 80

export function muteSystemSound(): Promise<void> {
  return setSystemMute(true)
}

/** Unmutes the PC, then sets the master volume; after a failed unmute the volume is left as it was. */
export async function unmuteAtBellVolume(): Promise<void> {
  await setSystemMute(false)
  await setSystemVolume(BELL_MASTER_VOLUME)
}
