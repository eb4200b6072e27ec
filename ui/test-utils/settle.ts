/**
 * Waiting in tests without a clock: pending work runs turn by turn of the
 * event loop until what the test waits for has come about. A turn is a pass
 * through the loop (every promise reaction, then a check phase), never a
 * span of time, so a busy machine takes longer but never fails for it; and
 * it works the same under fake timers, whose clock it does not touch.
 */
import { setImmediate as realSetImmediate } from 'node:timers'

/** One pass through the event loop. */
export function nextTurn(): Promise<void> {
  return new Promise((resolve) => realSetImmediate(resolve))
}

/** Lets `count` turns pass: for checking that something does not happen. */
export async function turns(count: number): Promise<void> {
  for (let turn = 0; turn < count; turn++) await nextTurn()
}

/**
 * Resolves once `check` holds (or stops throwing, for an `expect` inside);
 * fails with the last failure after `limit` turns.
 */
export async function until(check: () => unknown, limit = 1000): Promise<void> {
  let failure: unknown = new Error(`not reached within ${limit} turns of the event loop`)
  for (let turn = 0; turn < limit; turn++) {
    try {
      if ((await check()) !== false) return
    } catch (error) {
      failure = error
    }
    await nextTurn()
  }
  throw failure
}
