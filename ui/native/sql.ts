import { invoke } from './core'

/** What an `execute` reports: the rows it changed and the last inserted row id. */
export interface QueryResult {
  rowsAffected: number
  lastInsertId?: number
}

/** One statement of a transaction, with the values of its `?` placeholders. */
export interface Statement {
  query: string
  values?: unknown[]
}

/** What one statement of a transaction did: the rows it changed or produced. */
export interface StatementResult<Row = Record<string, unknown>> {
  rowsAffected: number
  lastInsertId?: number
  rows: Row[]
}

/**
 * One connection to an SQLite database in the application-data folder.
 *
 * The shell runs every statement of a connection on its own worker thread, in
 * the order the calls are made; values are bound to the `?` placeholders in
 * order and never become part of the SQL text.
 */
export default class Database {
  readonly path: string

  constructor(path: string) {
    this.path = path
  }

  /** Opens (and creates if missing) a database named "sqlite:NAME". */
  static async load(path: string): Promise<Database> {
    const db = await invoke<string>('plugin:sql|load', { db: path })
    return new Database(db)
  }

  async execute(query: string, bindValues?: unknown[]): Promise<QueryResult> {
    const result = await invoke<{ rowsAffected: number; lastInsertId: number | null }>('plugin:sql|execute', {
      db: this.path,
      query,
      values: bindValues ?? [],
    })
    return {
      rowsAffected: result.rowsAffected,
      lastInsertId: result.lastInsertId ?? undefined,
    }
  }

  async select<T>(query: string, bindValues?: unknown[]): Promise<T> {
    return invoke<T>('plugin:sql|select', { db: this.path, query, values: bindValues ?? [] })
  }

  /**
   * Runs the statements in order as one transaction: either every one of them
   * is kept or, when one fails, none is, and the call rejects with that
   * statement's error. No statement of another caller runs in between.
   */
  async transaction(statements: Statement[]): Promise<StatementResult[]> {
    const results = await invoke<{ rowsAffected: number; lastInsertId: number | null; rows: Record<string, unknown>[] }[]>(
      'plugin:sql|transaction',
      { db: this.path, statements: statements.map(({ query, values }) => ({ query, values: values ?? [] })) },
    )
    return results.map((result) => ({
      rowsAffected: result.rowsAffected,
      lastInsertId: result.lastInsertId ?? undefined,
      rows: result.rows,
    }))
  }

  async close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path })
  }
}
