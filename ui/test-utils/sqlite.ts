/**
 * The SQL bridge for tests: the same `load`/`execute`/`select`/`close`
 * contract as `ui/native/sql.ts`, over better-sqlite3 on a real file in the
 * fake application-data folder (see `./native.ts`).
 *
 * Use it in place of the real binding:
 *
 * ```ts
 * vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
 * ```
 *
 * It keeps the native bridge's semantics where the application can tell:
 * "sqlite:NAME" names a file in the application-data folder and creates it
 * when missing; every connection enforces foreign keys; values bind to "?" in
 * order, booleans as 1/0 and a missing value as NULL (as the JSON of the
 * command channel carries them); rows come back as objects keyed by column
 * name or alias; a refused statement rejects with SQLite's error text as a
 * plain string, the way the command channel rejects. Statements are
 * synchronous underneath but each call yields to the event loop, so
 * operations interleave at their awaits as they do in the web view.
 */
import type BetterSqlite3 from 'better-sqlite3'
import { endedTest, nativeFakes, openSqliteFile, testGuard, type StatementCall } from './native'

export interface QueryResult {
  rowsAffected: number
  lastInsertId?: number
}

export interface Statement {
  query: string
  values?: unknown[]
}

export interface StatementResult<Row = Record<string, unknown>> {
  rowsAffected: number
  lastInsertId?: number
  rows: Row[]
}

const CONNECTION_PREFIX = 'sqlite:'

function bindable(value: unknown): unknown {
  if (typeof value === 'boolean') return value ? 1 : 0
  if (value === undefined) return null
  return value
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export default class Database {
  readonly path: string
  readonly #handle: BetterSqlite3.Database
  /** A connection serves only the test that opened it; its handle is closed when that test ends. */
  readonly alive: () => boolean

  private constructor(path: string, handle: BetterSqlite3.Database, alive: () => boolean) {
    this.path = path
    this.#handle = handle
    this.alive = alive
  }

  static async load(path: string): Promise<Database> {
    const alive = testGuard()
    await Promise.resolve()
    if (!alive()) return endedTest()
    const fakes = nativeFakes()
    fakes.loads.push(path)
    if (fakes.loadError !== null) throw fakes.loadError
    if (!path.startsWith(CONNECTION_PREFIX)) {
      throw `invalid connection text: ${path}`
    }
    try {
      return new Database(path, openSqliteFile(fakes.databaseFile(path.slice(CONNECTION_PREFIX.length))), alive)
    } catch (error) {
      throw errorText(error)
    }
  }

  async execute(query: string, bindValues: unknown[] = []): Promise<QueryResult> {
    return this.#run(
      'execute',
      query,
      bindValues,
      (statement, values) => {
        const info = statement.run(values)
        return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) }
      },
      (call, result) => {
        call.changes = result.rowsAffected
      },
    )
  }

  async select<T>(query: string, bindValues: unknown[] = []): Promise<T> {
    return this.#run('select', query, bindValues, (statement, values) => {
      if (!statement.reader) {
        statement.run(values)
        return [] as T
      }
      return statement.all(values) as T
    })
  }

  /**
   * Runs the statements as one better-sqlite3 transaction (BEGIN IMMEDIATE),
   * synchronously, so no other call runs in between; a failing statement,
   * planted or real, rolls every one of them back.
   */
  async transaction(statements: Statement[]): Promise<StatementResult[]> {
    const caller = testGuard()
    await Promise.resolve()
    if (!caller()) return endedTest()
    // As the bridge does, a transaction opened by hand is left to its caller.
    if (this.#handle.inTransaction) throw `a transaction is already open on ${this.path}`
    const fakes = nativeFakes()
    const serial = new Set(fakes.statements.map((call) => call.transaction)).size
    const run = this.#handle.transaction(() =>
      statements.map(({ query, values = [] }, index) => {
        const call: StatementCall = { kind: 'transaction', sql: query, values: [...values], transaction: serial }
        fakes.statements.push(call)
        const failure = fakes.takePlantedFailure(query, index + 1)
        if (failure !== undefined) {
          call.error = failure
          throw new Error(failure)
        }
        try {
          const statement = this.#handle.prepare(query)
          const bound = values.map(bindable)
          if (statement.reader) {
            return { rowsAffected: 0, lastInsertId: this.#lastInsertId(), rows: statement.all(bound) as Record<string, unknown>[] }
          }
          const info = statement.run(bound)
          call.changes = info.changes
          return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid), rows: [] }
        } catch (error) {
          call.error = errorText(error)
          throw error
        }
      }),
    )
    try {
      return run.immediate()
    } catch (error) {
      throw errorText(error)
    }
  }

  #lastInsertId(): number {
    return Number(this.#handle.prepare('SELECT last_insert_rowid() AS id').pluck().get())
  }

  async close(): Promise<boolean> {
    const caller = testGuard()
    await Promise.resolve()
    if (!caller()) return endedTest()
    if (this.#handle.open) this.#handle.close()
    return true
  }

  async #run<R>(
    kind: StatementCall['kind'],
    sql: string,
    values: unknown[],
    body: (statement: BetterSqlite3.Statement, values: unknown[]) => R,
    record?: (call: StatementCall, result: R) => void,
  ): Promise<R> {
    const caller = testGuard()
    await Promise.resolve()
    if (!caller()) return endedTest()
    const call: StatementCall = { kind, sql, values: [...values] }
    const fakes = nativeFakes()
    fakes.statements.push(call)
    const planted = fakes.takePlantedFailure(sql)
    if (planted !== undefined) {
      call.error = planted
      throw call.error
    }
    try {
      const result = body(this.#handle.prepare(sql), values.map(bindable))
      record?.(call, result)
      return result
    } catch (error) {
      call.error = errorText(error)
      throw call.error
    }
  }
}
