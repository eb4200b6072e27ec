/**
 * Runs around every web test.
 *
 * - A fresh fake host (`./native.ts`): a new empty application-data folder,
 *   the default command table and empty logs, removed again after the test.
 *   It is reset first of all: the reset binds the test's chain of work to the
 *   test (see `testGuard`), and that binding reaches the test body only from
 *   the first set-up hook that runs.
 * - A pinia of its own, so that no store's state passes to the next test.
 * - A console whose output is held back: the code logs what it does at every
 *   step, and a test that looks at a line reads it from the spy
 *   (`expect(console.error).toHaveBeenCalledWith(…)`). The configuration's
 *   `restoreMocks` takes the spies off again between tests.
 */
import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, vi } from 'vitest'
import { disposeNativeFakes, resetNativeFakes } from './native'

beforeEach(() => {
  resetNativeFakes()
  setActivePinia(createPinia())
  vi.spyOn(console, 'log').mockImplementation(() => {})
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

afterEach(() => disposeNativeFakes())
