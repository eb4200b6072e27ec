import { beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const { default: Database } = await import('./sql')

describe('database binding', () => {
  beforeEach(() => invoke.mockReset())

  it('loads a connection and runs statements with their values', async () => {
    invoke.mockResolvedValueOnce('sqlite:vadariruzu.vu')
    const db = await Database.load('sqlite:vadariruzu.vu')
    expect(db.path).toBe('sqlite:vadariruzu.vu')

    invoke.mockResolvedValueOnce({ rowsAffected: 1, lastInsertId: 7 })
    expect(await db.execute('INSERT INTO t VALUES (?)', ['a'])).toEqual({ rowsAffected: 1, lastInsertId: 7 })
    invoke.mockResolvedValueOnce([{ n: 1 }])
    expect(await db.select<{ n: number }[]>('SELECT 1 AS n')).toEqual([{ n: 1 }])

    expect(invoke.mock.calls).toEqual([
      ['plugin:sql|load', { db: 'sqlite:vadariruzu.vu' }],
      ['plugin:sql|execute', { db: 'sqlite:vadariruzu.vu', query: 'INSERT INTO t VALUES (?)', values: ['a'] }],
      ['plugin:sql|select', { db: 'sqlite:vadariruzu.vu', query: 'SELECT 1 AS n', values: [] }],
    ])
  })

  it('sends a transaction as one call and answers each statement', async () => {
    invoke.mockResolvedValueOnce('sqlite:x')
    const db = await Database.load('sqlite:x')
    invoke.mockResolvedValueOnce([
      { rowsAffected: 2, lastInsertId: null, rows: [] },
      { rowsAffected: 0, lastInsertId: 4, rows: [{ id: 4 }] },
    ])
    expect(await db.transaction([{ query: 'UPDATE t SET a = ?', values: [0] }, { query: 'SELECT id FROM t' }])).toEqual([
      { rowsAffected: 2, lastInsertId: undefined, rows: [] },
      { rowsAffected: 0, lastInsertId: 4, rows: [{ id: 4 }] },
    ])
    expect(invoke.mock.calls[1]).toEqual([
      'plugin:sql|transaction',
      {
        db: 'sqlite:x',
        statements: [
          { query: 'UPDATE t SET a = ?', values: [0] },
          { query: 'SELECT id FROM t', values: [] },
        ],
      },
    ])
  })

  it('passes the bridge error text through', async () => {
    invoke.mockResolvedValueOnce('sqlite:x')
    const db = await Database.load('sqlite:x')
    invoke.mockRejectedValueOnce('UNIQUE constraint failed: t.a')
    await expect(db.execute('INSERT INTO t VALUES (1)')).rejects.toBe('UNIQUE constraint failed: t.a')
  })
})
