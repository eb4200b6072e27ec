import { invoke } from './core'

/** What an `execute` reports: the rows it changed and the last inserted row id. */
export interface QueryResult {
  rowsAffected: number
  lastInsertId?: number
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
    const result = await invoke<{ rowsAffected: number; lastInsertId: number | null }>(
      'plugin:sql|execute',
      { db: this.path, query, values: bindValues ?? [] },
    )
    return {
      rowsAffected: result.rowsAffected,
      lastInsertId: result.lastInsertId ?? undefined,
    }
  }

  async select<T>(query: string, bindValues?: unknown[]): Promise<T> {
    return invoke<T>('plugin:sql|select', { db: this.path, query, values: bindValues ?? [] })
  }

  async close(): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: this.path })
  }
}
