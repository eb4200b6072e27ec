/**
 * The command channel for tests, with the same exports as `ui/native/core.ts`:
 *
 * ```ts
 * vi.mock('@/native/core', () => import('@/test-utils/core'))
 * ```
 *
 * `invoke` records the call, runs the command's entry of the fake host's
 * command table (`./native.ts`) and answers its result; a command without an
 * entry is refused with the dispatcher's "Command NAME not found", and a
 * handler that throws makes the call reject with the error's text as a plain
 * string, as the native channel does. Each answer arrives after the caller
 * has yielded, so the ordering of awaits matches the web view.
 *
 * The `plugin:sql|*` commands are answered from the better-sqlite3 bridge of
 * `./sqlite.ts`, so a test may also keep the real `ui/native/sql.ts`.
 */
import { endedTest, nativeFakes, testGuard } from './native'
import SqliteBridge from './sqlite'

export const LOCAL_FILE_ORIGIN = 'asset://localhost'

/** The shell's local-file address: the whole path is one encoded component. */
export function convertFileSrc(path: string): string {
  return `${LOCAL_FILE_ORIGIN}/${encodeURIComponent(path)}`
}

const connections = new Map<string, SqliteBridge>()

async function sqlCommand(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const path = String(args.db)
  if (cmd === 'plugin:sql|load') {
    connections.set(path, await SqliteBridge.load(path))
    return path
  }
  const connection = connections.get(path)
  if (!connection || !connection.alive()) throw `database ${path} is not loaded`
  const values = (args.values as unknown[] | undefined) ?? []
  switch (cmd) {
    case 'plugin:sql|execute': {
      const result = await connection.execute(String(args.query), values)
      return { rowsAffected: result.rowsAffected, lastInsertId: result.lastInsertId ?? null }
    }
    case 'plugin:sql|select':
      return connection.select(String(args.query), values)
    case 'plugin:sql|transaction':
      return (await connection.transaction(args.statements as { query: string; values?: unknown[] }[])).map((result) => ({
        ...result,
        lastInsertId: result.lastInsertId ?? null,
      }))
    case 'plugin:sql|close':
      connections.delete(path)
      return connection.close()
    default:
      throw `Command ${cmd} not found`
  }
}

/**
 * A call that belongs to a test that has ended (see `testGuard`) never
 * reaches the command table and never answers.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const alive = testGuard()
  if (!alive()) return endedTest()
  const fakes = nativeFakes()
  fakes.invokes.push({ cmd, args })
  await Promise.resolve()
  if (!alive()) return endedTest()
  const handler = fakes.commands.get(cmd)
  let answer: T
  try {
    if (handler) answer = (await handler(args)) as T
    else if (cmd.startsWith('plugin:sql|')) answer = (await sqlCommand(cmd, args)) as T
    else throw new Error(`Command ${cmd} not found`)
  } catch (error) {
    if (!alive()) return endedTest()
    throw error instanceof Error ? error.message : String(error)
  }
  if (!alive()) return endedTest()
  return answer
}

/** Registers a page callback; the fake host calls it for each delivered event. */
export function registerCallback(callback: (message: unknown) => void): number {
  const fakes = nativeFakes()
  const id = fakes.nextCallbackId++
  fakes.callbacks.set(id, callback)
  return id
}

export function unregisterCallback(id: number): void {
  nativeFakes().callbacks.delete(id)
}
