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
import { nativeFakes } from './native'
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
  if (!connection) throw `database ${path} is not loaded`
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

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const fakes = nativeFakes()
  fakes.invokes.push({ cmd, args })
  await Promise.resolve()
  const handler = fakes.commands.get(cmd)
  try {
    if (handler) return (await handler(args)) as T
    if (cmd.startsWith('plugin:sql|')) return (await sqlCommand(cmd, args)) as T
  } catch (error) {
    throw error instanceof Error ? error.message : String(error)
  }
  throw `Command ${cmd} not found`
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
