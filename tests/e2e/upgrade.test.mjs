// A database file written by an earlier version: its bells table has no
// `active` (nor `original_filename`) column, so the scheduler's first load at
// start fails. The page brings the file up to date at its first bell
// operation and then has the scheduler reload, so the timetable's bell is in
// force without anybody saving the hours.

import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import path from 'node:path'
import { describe, test } from 'node:test'

import { databasePath, sleep, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const Database = createRequire(path.resolve(import.meta.dirname, '../../ui/package.json'))('better-sqlite3')

const TIMEOUT = 90_000
// The period's entry bell and its exit bell, whose kind the seeding gave its
// default sound.
const RELOADED = '[Scheduler] Program yenilendi: 2 zil zamanı.'

function oldDatabase(environment) {
  const file = databasePath(environment)
  writeDatabase(file, {
    settings: true,
    bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 70, duration: 20, active: 1 }],
    periods: [{ day: 0, row: 1, entry: '08:30', exit: '09:10' }],
  })
  const db = new Database(file)
  try {
    db.exec('ALTER TABLE bells DROP COLUMN active; ALTER TABLE bells DROP COLUMN original_filename')
  } finally {
    db.close()
  }
}

function bellColumns(file) {
  const db = new Database(file, { readonly: true, fileMustExist: true })
  try {
    db.pragma('busy_timeout = 10000')
    return {
      columns: db
        .prepare('PRAGMA table_info(bells)')
        .all()
        .map((column) => column.name),
      activeKinds: db.prepare('SELECT COUNT(DISTINCT type_id) FROM bells WHERE active = 1').pluck().get(),
    }
  } finally {
    db.close()
  }
}

describe('a file from an earlier version', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession({
    service: { version: '2.1.0' },
    prepare: oldDatabase,
  })

  test('is brought up to date and the scheduler reloads it once by itself', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript(
      "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
      { timeout: 30_000 },
    )
    const deadline = Date.now() + 30_000
    let text = ''
    while (Date.now() < deadline) {
      const { stdout, stderr } = program.output()
      text = stdout + stderr
      if (text.includes(RELOADED)) break
      await sleep(200)
    }
    assert.ok(text.includes(RELOADED), `the scheduler reloads the upgraded file:\n${text}`)
    // The load at start could not read the old file; one reload followed.
    assert.match(text, /Başlangıç yüklemesi başarısız: .*no such column: b\.active/)
    assert.equal(text.split('Program yenilendi').length - 1, 1, `one reload:\n${text}`)
    const file = bellColumns(databasePath(environment))
    assert.ok(file.columns.includes('active') && file.columns.includes('original_filename'), file.columns.join(', '))
    assert.equal(file.activeKinds, 5)
  })
})
