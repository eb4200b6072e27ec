// The home page of the real program: the next bell of today counted from the
// timetable in the database, and the clock face chosen in the picker, which
// is still shown after the program has been started again.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { describe, test } from 'node:test'

import { startProgram } from './lib/harness.mjs'
import { databasePath, programOptions, sleep, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const Database = createRequire(path.resolve(import.meta.dirname, '../../ui/package.json'))('better-sqlite3')

const TIMEOUT = 90_000

/** Today's weekday in the timetable's numbering, Monday 0 … Sunday 6. */
function todayIndex(now = new Date()) {
  const day = now.getDay()
  return day === 0 ? 6 : day - 1
}

/** The clock face stored in the preferences row, or null without one. */
function storedClock(file) {
  const db = new Database(file, { readonly: true, fileMustExist: true })
  try {
    db.pragma('busy_timeout = 10000')
    return db.prepare('SELECT selected_clock FROM user_preferences WHERE id = 1').pluck().get() ?? null
  } catch {
    return null
  } finally {
    db.close()
  }
}

/** "HH:MM" of the minute `offset` minutes from now, or null when it falls on another day. */
function minuteFromNow(offset) {
  const now = new Date()
  const then = new Date(now.getTime() + offset * 60_000)
  if (then.getDate() !== now.getDate()) return null
  return `${String(then.getHours()).padStart(2, '0')}:${String(then.getMinutes()).padStart(2, '0')}`
}

const CARDS = `return ['next-bell', 'next-bell-time', 'remaining'].map(
  (name) => document.querySelector('[data-testid="home-' + name + '"]')?.innerText.replace(/\\s+/g, ' ').trim() ?? null)`
const FACE = `return document.querySelector('[data-testid="home-clock"] [data-clock]')?.dataset.clock ?? null`

describe('home page', { timeout: TIMEOUT }, () => {
  const entry = minuteFromNow(30)

  const session = programSession({
    service: {},
    prepare: (environment) =>
      writeDatabase(databasePath(environment), {
        settings: { institution_name: 'Gazi Lisesi' },
        periods: entry ? [{ day: todayIndex(), row: 4, entry }] : [],
      }),
    ready: (program) => program.waitForScript(`document.querySelector('[data-testid="home-clock"] [data-clock]')`),
  })

  test('counts down to the next bell of today', { skip: entry === null && 'the bell would fall on tomorrow' }, async () => {
    const { program } = session
    const cards = await program.waitForScript(`(() => { ${CARDS} })().every((text) => text && !text.includes('Bugün'))`)
    assert.ok(cards)
    const [bell, time, remaining] = await program.execute(CARDS)
    assert.equal(bell, '4. Ders Giriş Zili Sıradaki Zil')
    assert.equal(time, `${entry} Sıradaki Zil Saati`)
    assert.match(remaining, /^(2\d|30):\d{2} Sıradaki Zile Kalan Süre$/)
    if (process.env.TZ_E2E_SCREENSHOTS) fs.writeFileSync(`${process.env.TZ_E2E_SCREENSHOTS}/home.png`, await program.screenshot())
  })

  test('keeps the face chosen in the picker after a restart', async () => {
    const { environment } = session
    let { program } = session
    assert.equal(await program.execute(FACE), 'Clock01')
    await program.execute(`document.querySelector('[data-testid="home-clock-picker-open"]').click()`)
    await program.waitForScript(`document.querySelector('.clock-item[data-face="Clock03"]')`)
    await program.execute(`document.querySelector('.clock-item[data-face="Clock03"]').click()`)
    await program.waitForScript(`document.querySelector('.clock-item.selected')?.dataset.face === 'Clock03'`)
    assert.equal(await program.execute(FACE), 'Clock03')
    if (process.env.TZ_E2E_SCREENSHOTS) fs.writeFileSync(`${process.env.TZ_E2E_SCREENSHOTS}/picker.png`, await program.screenshot())

    // The page writes the preference without waiting for it.
    const deadline = Date.now() + 10_000
    while (storedClock(databasePath(environment)) !== 'Clock03') {
      assert.ok(Date.now() < deadline, `the chosen face was never stored; stored: ${storedClock(databasePath(environment))}`)
      await sleep(100)
    }
    await program.stop()
    session.program = undefined
    program = session.program = await startProgram(environment, programOptions())
    assert.equal(await program.waitForScript(`(() => { ${FACE} })()`), 'Clock03')
  })
})
