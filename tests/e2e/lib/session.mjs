// The set-up that the end-to-end files share: a sealed environment, the
// stand-in for the maker's version service where a file asks for it, the
// program started in it, and their ending in the reverse order.
//
//   describe('...', () => {
//     const session = programSession({
//       service: { version: '2.1.0' },
//       prepare: (environment) => writeDatabase(databasePath(environment), { settings: true }),
//     })
//     test('...', async () => {
//       const { environment, program, user } = session
//     })
//   })
//
// A test that needs a fresh program of its own calls startSession() and
// stops the session itself.

import { after, before } from 'node:test'

import { programOptions, startMakerService } from './fixtures.mjs'
import { startEnvironment, startProgram } from './harness.mjs'
import { User } from './user.mjs'

// What a file's tests run against; its fields are set once start() is done.
class Session {
  environment
  service
  program
  user
  #deferred = []

  /**
   * Starts the environment, then the maker's service stand-in when `service`
   * gives its options, then runs `prepare(environment, session)` (which
   * writes the data folders and starts what the desktop has before the
   * program, handing what must be ended to defer()), then the program with
   * `program` as its options, unless `program` is false, and waits for
   * `ready(program)`. A start that fails part-way ends what it had started
   * before it throws.
   */
  async start({ service, prepare, program = {}, ready, scriptTimeout = 20_000 } = {}) {
    try {
      this.environment = await startEnvironment()
      if (service) this.service = await startMakerService(service)
      await prepare?.(this.environment, this)
      if (program !== false) {
        this.program = await startProgram(this.environment, programOptions(program))
        await this.program.setScriptTimeout(scriptTimeout)
        this.user = new User(this.program, this.environment)
        await ready?.(this.program)
      }
    } catch (error) {
      await this.stop()
      throw error
    }
    return this
  }

  // Has stop() call `end` after the program has stopped, the last one
  // deferred first.
  defer = (end) => {
    this.#deferred.push(end)
  }

  /**
   * Ends the program (the one in `program` at the time, so a test may put a
   * restarted one there), what was deferred, the service and the
   * environment, whichever of them started.
   */
  async stop() {
    if (this.program) {
      if (process.env.TZ_E2E_VERBOSE) {
        const { stdout, stderr } = this.program.output()
        console.log(`--- program output ---\n${stdout}${stderr}`)
      }
      await this.program.stop()
      this.program = undefined
    }
    while (this.#deferred.length > 0) await this.#deferred.pop()()
    await this.service?.stop()
    this.service = undefined
    await this.environment?.stop()
    this.environment = undefined
  }
}

/** A session started with start()'s options; the caller stops it. */
export function startSession(options) {
  return new Session().start(options)
}

/**
 * A session started before the tests of the describe block this is called
 * in and stopped after them. `options` may be a function that answers them,
 * for options known only once the file's own before() hooks have run.
 */
export function programSession(options) {
  const session = new Session()
  before(() => session.start(typeof options === 'function' ? options() : options))
  after(() => session.stop())
  return session
}
