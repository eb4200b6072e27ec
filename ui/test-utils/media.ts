/**
 * The playable-address binding for tests, with the exports of
 * `ui/native/media.ts`:
 *
 * ```ts
 * vi.mock('@/native/media', () => import('@/test-utils/media'))
 * ```
 *
 * happy-dom cannot fetch the shell's schemes, so nothing is loaded: every
 * address becomes "data:," followed by itself, which shows the test which
 * sound reached the audio element and that it went through the binding.
 */
import { vi } from 'vitest'

export const toPlayableUrl = vi.fn(async (address: string) => `data:,${address}`)

/** Loads nothing ahead; the test may look at the addresses it was given. */
export const keepReady = vi.fn((_addresses: readonly string[]) => {})
