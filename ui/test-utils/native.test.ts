import { existsSync } from 'node:fs'
import { flushPromises } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import Database from '@/native/sql'
import { exists, mkdir, readFile, remove, writeFile } from '@/native/fs'
import { appDataDir, join } from '@/native/path'
import { listen } from '@/native/event'
import { invoke } from '@/native/core'
import { nativeFakes } from './native'
import { until } from './settle'

// Only the command channel is replaced: the real bindings run on top of it.
vi.mock('@/native/core', () => import('@/test-utils/core'))

describe('the fake host behind the real bindings', () => {
  it('answers the SQL bridge from a real file with foreign keys on', async () => {
    const db = await Database.load('sqlite:probe.db')
    await db.execute('CREATE TABLE parent (id INTEGER PRIMARY KEY)')
    await db.execute('CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id), flag INTEGER)')
    expect(await db.execute('INSERT INTO parent (id) VALUES (?)', [5])).toEqual({ rowsAffected: 1, lastInsertId: 5 })
    await db.execute('INSERT INTO child (parent_id, flag) VALUES (?, ?)', [5, true])
    await expect(db.execute('INSERT INTO child (parent_id) VALUES (?)', [6])).rejects.toMatch(/FOREIGN KEY constraint failed/)
    expect(await db.select('SELECT parent_id, flag, NULL AS missing FROM child')).toEqual([{ parent_id: 5, flag: 1, missing: null }])
    expect(nativeFakes().openDirect('probe.db').prepare('SELECT COUNT(*) FROM child').pluck().get()).toBe(1)
  })

  it('runs a transaction whole or not at all, for a real and a planted failure', async () => {
    const db = await Database.load('sqlite:probe.db')
    await db.execute('CREATE TABLE t (id INTEGER PRIMARY KEY, x INTEGER UNIQUE)')
    const stored = () => nativeFakes().openDirect('probe.db').prepare('SELECT x FROM t ORDER BY x').pluck().all()
    expect(
      await db.transaction([
        { query: 'INSERT INTO t (x) VALUES (?)', values: [true] },
        { query: 'INSERT INTO t (x) VALUES (?)', values: [2] },
        { query: 'SELECT x FROM t ORDER BY x' },
      ]),
    ).toEqual([
      { rowsAffected: 1, lastInsertId: 1, rows: [] },
      { rowsAffected: 1, lastInsertId: 2, rows: [] },
      { rowsAffected: 0, lastInsertId: 2, rows: [{ x: 1 }, { x: 2 }] },
    ])
    await expect(db.transaction([{ query: 'INSERT INTO t (x) VALUES (3)' }, { query: 'INSERT INTO t (x) VALUES (2)' }])).rejects.toMatch(
      /UNIQUE constraint failed: t.x/,
    )
    nativeFakes().failTransactionStatement(2, 'disk I/O error')
    await expect(db.transaction([{ query: 'DELETE FROM t' }, { query: 'INSERT INTO t (x) VALUES (9)' }])).rejects.toBe('disk I/O error')
    expect(stored()).toEqual([1, 2])
    expect(
      nativeFakes()
        .statements.filter((call) => call.error)
        .map((call) => call.error),
    ).toEqual(['UNIQUE constraint failed: t.x', 'disk I/O error'])
  })

  it('works the real application-data folder through the path and fs bindings', async () => {
    const folder = await join(await appDataDir(), 'temp')
    await mkdir(folder, { recursive: true })
    const file = await join(folder, 'a.bin')
    await writeFile(file, new Uint8Array([0, 1, 254, 255]))
    expect(Array.from(await readFile(file))).toEqual([0, 1, 254, 255])
    await remove(file)
    expect(await exists(file)).toBe(false)
    expect(folder).toBe(`${nativeFakes().appDataDir}/temp`)
  })

  it('refuses unknown commands and turns a failing handler into a plain error text', async () => {
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found')
    nativeFakes().onCommand('set_system_mute', () => {
      throw new Error('Mute ayarlama hatası: no sink')
    })
    await expect(invoke('set_system_mute', { muted: true })).rejects.toBe('Mute ayarlama hatası: no sink')
    expect(nativeFakes().invokesOf('set_system_mute')).toEqual([{ cmd: 'set_system_mute', args: { muted: true } }])
  })

  it('delivers emitted events to listeners until they unlisten', async () => {
    const payloads: unknown[] = []
    const unlisten = await listen('trigger-bell', (event) => payloads.push(event.payload))
    expect(nativeFakes().emitEvent('trigger-bell', { bell_type: 'entry' })).toBe(1)
    unlisten()
    await until(() => nativeFakes().listeners.size === 0)
    expect(nativeFakes().emitEvent('trigger-bell', { bell_type: 'exit' })).toBe(0)
    expect(payloads).toEqual([{ bell_type: 'entry' }])
  })
})

// Two tests in order: what the first leaves running (as a test that timed
// out does) reaches for the host only once the second has begun.
describe('work left over from an ended test', () => {
  let release!: () => void
  let leftOver: Promise<unknown> | null = null
  const settled: string[] = []

  it('starts work that outlives it', async () => {
    const gate = new Promise<void>((resolve) => (release = resolve))
    const db = await Database.load('sqlite:first.db')
    leftOver = gate.then(async () => {
      const late = Database.load('sqlite:vadariruzu.vu').then(
        () => settled.push('load'),
        () => settled.push('load failed'),
      )
      const command = invoke('refresh_schedule').then(
        () => settled.push('invoke'),
        () => settled.push('invoke failed'),
      )
      const statement = db.execute('CREATE TABLE t (x)').then(
        () => settled.push('execute'),
        () => settled.push('execute failed'),
      )
      await Promise.race([late, command, statement])
    })
  })

  it('never sees it: no load, command or statement reaches this test, and none of them answers', async () => {
    expect(leftOver).not.toBeNull()
    release()
    await flushPromises()
    expect(nativeFakes().loads).toEqual([])
    expect(nativeFakes().invokes).toEqual([])
    expect(nativeFakes().statements).toEqual([])
    expect(existsSync(nativeFakes().databaseFile())).toBe(false)
    expect(settled).toEqual([])
    // This test's own calls go through.
    await expect(invoke('refresh_schedule')).resolves.toBeDefined()
  })
})
