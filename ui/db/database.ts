/**
 * The one connection of the web application to the bell database. Every
 * repository reaches the file through `getDatabase`; nothing else opens it.
 */
import Database from '@/native/sql'

/** The SQL bridge opens this name in the application-data folder, creating the file when missing. */
export const DATABASE_URL = 'sqlite:vadariruzu.vu'

/**
 * Applied right after the open, in this order. WAL lets the native scheduler
 * read while the page writes, and both sides wait on a locked file rather
 * than fail at once.
 */
export const CONNECTION_SETTINGS = ['PRAGMA journal_mode=WAL', 'PRAGMA busy_timeout=10000', 'PRAGMA synchronous=NORMAL'] as const

export type Connection = Database

let connection: Connection | null = null
let pendingOpen: Promise<Connection> | null = null

async function open(): Promise<Connection> {
  const db = await Database.load(DATABASE_URL)
  for (const setting of CONNECTION_SETTINGS) {
    await db.execute(setting)
  }
  connection = db
  return db
}

/**
 * Answers the cached connection, or the open under way. Callers that arrive
 * while the file is being opened all wait for that one open. A failed open
 * stays remembered, so the rest of this run fails with the same error; only a
 * reload of the page tries again.
 */
export function getDatabase(): Promise<Connection> {
  if (connection) return Promise.resolve(connection)
  pendingOpen ??= open()
  return pendingOpen
}
