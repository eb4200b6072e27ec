/**
 * Stand-ins for the native host, shared by every web test.
 *
 * The web application reaches the host only through the bindings in
 * `ui/native`. Tests swap two of them for the modules in this folder:
 *
 * ```ts
 * vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
 * vi.mock('@/native/core', () => import('@/test-utils/core'))
 * ```
 *
 * The set-up file (`./setup.ts`) gives every test a fresh fake host.
 *
 * `@/test-utils/sqlite` is the SQL bridge over better-sqlite3 on a real file;
 * `@/test-utils/core` is the command channel, answering the application's
 * commands and the `path` and `fs` plugins from a command table. The real
 * `ui/native/path.ts` and `ui/native/fs.ts` then run unchanged on top of it,
 * against a real temporary application-data folder, so nothing above the
 * channel is faked.
 *
 * Everything a test looks at or changes lives in the one {@link NativeFakes}
 * object returned by {@link nativeFakes}. It is kept on `globalThis` because
 * tests that simulate a new run of the page call `vi.resetModules()`, which
 * gives the mocked modules fresh instances; the state must outlive that.
 */
import { AsyncLocalStorage } from 'node:async_hooks'
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join as joinPath } from 'node:path'
import BetterSqlite3 from 'better-sqlite3'
import { vi } from 'vitest'

/** A command body of the fake host; a thrown error becomes the rejection text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown

/** One call that reached the fake command channel. */
export interface InvokeCall {
  cmd: string
  args: Record<string, unknown>
}

/** One statement that reached the fake SQL bridge, with the values as bound. */
export interface StatementCall {
  /** `transaction` for each statement run inside one transaction. */
  kind: 'execute' | 'select' | 'transaction'
  sql: string
  values: unknown[]
  /** The text the statement was refused with; absent when it ran. */
  error?: string
  /** The rows a write changed; absent for a read and a refused statement. */
  changes?: number
  /** For a statement of a transaction: which one of the test's transactions, counted from 1. */
  transaction?: number
}

/**
 * A statement failure planted by a test: the first statement that matches
 * fails once. `position` limits it to the statement at that place (1 for the
 * first) of a transaction.
 */
interface PlantedFailure {
  matches: (sql: string) => boolean
  position?: number
  message: string
}

export interface NativeFakes {
  /** The application-data folder of this test: a fresh temporary folder. */
  appDataDir: string
  /** The command table; {@link NativeFakes.onCommand} replaces single entries. */
  commands: Map<string, CommandHandler>
  /** Every call of `invoke`, in order. */
  invokes: InvokeCall[]
  /** Every statement run through the SQL bridge, in order (the connection settings included). */
  statements: StatementCall[]
  /** Every connection text given to `Database.load`, in order. */
  loads: string[]
  /** When set, every `Database.load` fails with this text. */
  loadError: string | null
  plantedFailures: PlantedFailure[]
  /** Page callbacks registered through the command channel, by id. */
  callbacks: Map<number, (message: unknown) => void>
  nextCallbackId: number
  /** Event subscriptions made through the event plugin: callback id → event name. */
  listeners: Map<number, string>
  /** Open better-sqlite3 handles, closed after each test. */
  handles: Set<BetterSqlite3.Database>
  /** Counts the starts and ends of tests; see {@link testGuard}. */
  epoch: number
  /** Carries the epoch of the test that started it along every chain of work. */
  testContext: AsyncLocalStorage<number>
  /** Replaces the body of one command for the rest of the test. */
  onCommand(cmd: string, handler: CommandHandler): void
  /** Makes the next statement whose text matches fail with `message`. */
  failStatement(pattern: RegExp | string, message: string): void
  /** Makes the statement at `position` (1 for the first) of the next transaction fail with `message`. */
  failTransactionStatement(position: number, message: string): void
  /** Removes and answers the message of the planted failure that this statement meets, if any. */
  takePlantedFailure(sql: string, position?: number): string | undefined
  /**
   * Delivers a native event (for example "trigger-bell") to every page
   * listener of that name, as the host does; answers how many received it.
   */
  emitEvent(event: string, payload: unknown): number
  /** The calls of one command, in order. */
  invokesOf(cmd: string): InvokeCall[]
  /** The absolute path of a database name (as in "sqlite:NAME") in the application-data folder. */
  databaseFile(name?: string): string
  /**
   * A second, direct connection to a database file of the application-data
   * folder, for writing fixtures before the application opens it and for
   * reading what it wrote. It has the same settings as the bridge's.
   */
  openDirect(name?: string): BetterSqlite3.Database
}

/** The file name behind the application's connection text "sqlite:vadariruzu.vu". */
export const APP_DATABASE_NAME = 'vadariruzu.vu'

const STATE_KEY = Symbol.for('tavrel-zil.test-native-fakes')

type GlobalWithFakes = typeof globalThis & { [STATE_KEY]?: NativeFakes }

/** The shared state of the fake host; created on first use. */
export function nativeFakes(): NativeFakes {
  const holder = globalThis as GlobalWithFakes
  holder[STATE_KEY] ??= createFakes()
  return holder[STATE_KEY]
}

/**
 * Opens a better-sqlite3 connection with the settings every connection of the
 * native bridge has: foreign keys enforced (Debian's SQLite leaves them off).
 */
export function openSqliteFile(file: string): BetterSqlite3.Database {
  const handle = new BetterSqlite3(file)
  handle.pragma('foreign_keys = ON')
  nativeFakes().handles.add(handle)
  return handle
}

/**
 * Starts a new run of the page, as a reload does: every module is evaluated
 * afresh (so a module's cached connection and one-time marks are gone) while
 * the files of the application-data folder stay. Import the code under test
 * through the loader, for example `db = await startRun(() => import('@/db'))`.
 */
export async function startRun<T>(load: () => Promise<T>): Promise<T> {
  vi.resetModules()
  return load()
}

/**
 * Binds a call to the test whose work made it: the answer tells whether that
 * test is still the one running. The test is known from the chain of work
 * (promises, callbacks) that leads back to it, wherever the call happens, so
 * a test's left-over work is told apart from the next test's own. Work that
 * no test started is bound to none and always runs.
 */
export function testGuard(): () => boolean {
  const fakes = nativeFakes()
  const epoch = fakes.testContext.getStore()
  if (epoch === undefined) return () => true
  return () => nativeFakes().epoch === epoch
}

/**
 * Stands for the answer to a call of a test that has ended: it never
 * settles, so what is left of that test's work (a test that timed out, a
 * write nobody awaited) stops there, silently, instead of reaching the
 * files, commands or logs of the test after it.
 */
export function endedTest<T>(): Promise<T> {
  return new Promise<T>(() => {})
}

export function resetNativeFakes(): void {
  disposeNativeFakes()
  const fakes = nativeFakes()
  fakes.epoch++
  // Entered from the set-up hook, the context is the one the test body runs in.
  fakes.testContext.enterWith(fakes.epoch)
  fakes.appDataDir = mkdtempSync(joinPath(tmpdir(), 'tz-appdata-'))
  fakes.commands = defaultCommands(fakes)
  fakes.invokes = []
  fakes.statements = []
  fakes.loads = []
  fakes.loadError = null
  fakes.plantedFailures = []
  fakes.callbacks.clear()
  fakes.listeners.clear()
}

export function disposeNativeFakes(): void {
  const fakes = nativeFakes()
  fakes.epoch++
  for (const handle of fakes.handles) {
    if (handle.open) handle.close()
  }
  fakes.handles.clear()
  if (fakes.appDataDir) {
    rmSync(fakes.appDataDir, { recursive: true, force: true })
    fakes.appDataDir = ''
  }
}

function createFakes(): NativeFakes {
  const fakes: NativeFakes = {
    appDataDir: '',
    commands: new Map(),
    invokes: [],
    statements: [],
    loads: [],
    loadError: null,
    plantedFailures: [],
    callbacks: new Map(),
    nextCallbackId: 1,
    listeners: new Map(),
    handles: new Set(),
    epoch: 0,
    testContext: new AsyncLocalStorage<number>(),
    emitEvent(event, payload) {
      let delivered = 0
      for (const [id, name] of fakes.listeners) {
        const callback = fakes.callbacks.get(id)
        if (name !== event || !callback) continue
        callback({ event, id, payload })
        delivered++
      }
      return delivered
    },
    onCommand(cmd, handler) {
      fakes.commands.set(cmd, handler)
    },
    failStatement(pattern, message) {
      const matches = typeof pattern === 'string' ? (sql: string) => sql.includes(pattern) : (sql: string) => pattern.test(sql)
      fakes.plantedFailures.push({ matches, message })
    },
    failTransactionStatement(position, message) {
      fakes.plantedFailures.push({ matches: () => true, position, message })
    },
    takePlantedFailure(sql, position) {
      const index = fakes.plantedFailures.findIndex(
        (failure) => failure.matches(sql) && (failure.position === undefined || failure.position === position),
      )
      if (index < 0) return undefined
      return fakes.plantedFailures.splice(index, 1)[0]!.message
    },
    invokesOf(cmd) {
      return fakes.invokes.filter((call) => call.cmd === cmd)
    },
    databaseFile(name = APP_DATABASE_NAME) {
      return joinPath(requireAppDataDir(fakes), name)
    },
    openDirect(name = APP_DATABASE_NAME) {
      return openSqliteFile(fakes.databaseFile(name))
    },
  }
  return fakes
}

function requireAppDataDir(fakes: NativeFakes): string {
  if (!fakes.appDataDir) {
    throw new Error('The fake host is not set up: the test set-up file did not run')
  }
  return fakes.appDataDir
}

function textArg(args: Record<string, unknown>, key: string): string {
  const value = args[key]
  if (typeof value !== 'string') {
    throw new Error(`invalid args \`${key}\`: expected a string`)
  }
  return value
}

function recursiveOption(args: Record<string, unknown>): boolean {
  const options = args.options as { recursive?: boolean } | undefined
  return options?.recursive === true
}

/**
 * The commands a test gets without asking: the `path` and `fs` plugin calls
 * that the bindings send, working on the real temporary folder, and the
 * event plugin's subscriptions (see {@link NativeFakes.emitEvent}), and the
 * application's own `save_bell_file` (copies into "sounds") and
 * `refresh_schedule` (answers that nothing was loaded). A test that needs a
 * failure replaces the entry with {@link NativeFakes.onCommand}.
 */
function defaultCommands(fakes: NativeFakes): Map<string, CommandHandler> {
  return new Map<string, CommandHandler>([
    ['plugin:path|resolve_directory', () => requireAppDataDir(fakes)],
    ['plugin:path|join', (args) => joinPath(...(args.paths as string[]))],
    ['plugin:fs|exists', (args) => existsSync(textArg(args, 'path'))],
    [
      'plugin:fs|mkdir',
      (args) => {
        mkdirSync(textArg(args, 'path'), { recursive: recursiveOption(args) })
        return null
      },
    ],
    [
      'plugin:fs|write_file',
      (args) => {
        writeFileSync(textArg(args, 'path'), Buffer.from(textArg(args, 'data'), 'base64'))
        return null
      },
    ],
    ['plugin:fs|read_file', (args) => readFileSync(textArg(args, 'path')).toString('base64')],
    [
      'plugin:fs|remove',
      (args) => {
        rmSync(textArg(args, 'path'), { recursive: recursiveOption(args) })
        return null
      },
    ],
    [
      'plugin:fs|copy_file',
      (args) => {
        copyFileSync(textArg(args, 'fromPath'), textArg(args, 'toPath'))
        return null
      },
    ],
    [
      'plugin:event|listen',
      (args) => {
        fakes.listeners.set(Number(args.handler), textArg(args, 'event'))
        return Number(args.handler)
      },
    ],
    [
      'plugin:event|unlisten',
      (args) => {
        fakes.listeners.delete(Number(args.eventId))
        return null
      },
    ],
    [
      'plugin:event|emit',
      (args) => {
        fakes.emitEvent(textArg(args, 'event'), args.payload)
        return null
      },
    ],
    [
      'save_bell_file',
      (args) => {
        const sourcePath = textArg(args, 'sourcePath')
        const filename = textArg(args, 'filename')
        const soundsDir = joinPath(requireAppDataDir(fakes), 'sounds')
        mkdirSync(soundsDir, { recursive: true })
        copyFileSync(sourcePath, joinPath(soundsDir, filename))
        return `sounds/${filename}`
      },
    ],
    ['refresh_schedule', () => '0 zil zamanı yüklendi.'],
  ])
}
