// The hours page in the real program, driven as staff use it: two lessons
// typed into today's table (the second's exit filled in from the first),
// saved, copied to two other days, and the entry bell typed for the
// current minute then rings from the saved timetable.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { clockMinute, databasePath, installRingRecorder, ringRecord, setSink, sinkState, sleep, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { openPage, queryDatabase, waitForAlert, waitForHome, waitUntil } from './lib/pages.mjs'

const TIMEOUT = 180_000
const BELL_SECONDS = 3
// Typing the two lessons and saving must end inside the bell's minute.
const MINUTE_BUDGET_MS = 30_000
const LAST_MINUTE = 23 * 60 + 59
const DAYS = ['Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi', 'Pazar']

const pad = (value) => String(value).padStart(2, '0')
const hhmm = (minutes) => `${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`

/**
 * The minute the typed entry bell rings in, with enough of it left for the
 * typing and the save. Every typed time must fall inside the day, so the
 * minute may not be 23:59: then the test waits for midnight.
 */
async function bellMinute() {
  for (;;) {
    const now = Date.now()
    const current = clockMinute(now)
    const minute = current.end - now >= MINUTE_BUDGET_MS ? current : clockMinute(current.end)
    const ofDay = minute.hour * 60 + minute.minute
    if (ofDay < LAST_MINUTE) {
      if (minute !== current) await sleep(minute.start - Date.now() + 50)
      return { ...minute, ofDay }
    }
    await sleep(minute.end - now + 50)
  }
}

/**
 * Two lessons of one minute, one of whose entries is the bell minute: the
 * two before it and the one after it, or right after midnight the bell's
 * own lesson first. The second lesson's exit is left to the auto-fill.
 */
function lessonsAround(ofDay) {
  const start = ofDay >= 2 ? ofDay - 2 : ofDay
  return [
    { entry: hhmm(start), exit: hhmm(start + 1) },
    { entry: hhmm(start + 2), exit: hhmm(start + 3) },
  ]
}

const cell = (name, period) => `[data-testid="${name}-${period}"]`

describe('hours page', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession({
    service: { version: '2.1.0' },
    prepare: (environment) => {
      writeDatabase(databasePath(environment), {
        settings: true,
        bells: [
          { type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 90, duration: BELL_SECONDS, active: 1 },
          { type: 'exit', filepath: 'public/sounds/vibes.mp3', volume: 90, duration: BELL_SECONDS, active: 1 },
        ],
      })
    },
  })

  test('typed lessons auto-fill, save, copy to other days, and the typed bell rings', { timeout: TIMEOUT }, async () => {
    const { environment, program, user } = session
    await waitForHome(program)
    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)

    const minute = await bellMinute()
    const [first, second] = lessonsAround(minute.ofDay)

    await openPage(user, 'Saatler')
    // The page opens on today, with twenty periods.
    const today = await user.find('[aria-current=true]')
    assert.equal((await user.text(today)).trim(), DAYS[minute.day])
    await user.until(
      "document.querySelectorAll('[data-testid^=period-]').length === 20 && !document.querySelector('[data-testid=hours-save]').disabled",
    )

    // Lesson 1: switched on, its times typed as digits; the field puts the colon in.
    await user.click(await user.find(cell('active', 1)))
    const entry1 = await user.find(cell('entry', 1))
    await user.until(`!document.querySelector('${cell('entry', 1)}').disabled`)
    await user.type(entry1, first.entry.replace(':', ''))
    assert.equal(await user.value(entry1), first.entry)
    const exit1 = await user.find(cell('exit', 1))
    await user.type(exit1, first.exit.replace(':', ''))
    assert.equal(await user.value(exit1), first.exit)

    // Lesson 2: only its entry is typed; the exit follows from lesson 1's length.
    await user.click(await user.find(cell('active', 2)))
    await user.until(`!document.querySelector('${cell('entry', 2)}').disabled`)
    await user.type(await user.find(cell('entry', 2)), second.entry.replace(':', ''))
    await user.until(`document.querySelector('${cell('exit', 2)}').value === ${JSON.stringify(second.exit)}`, { timeout: 5000 })

    await user.clickButton('Kaydet')
    assert.equal(await waitForAlert(program, 'Saatler başarıyla kaydedildi.'), 'alert-success')
    const stored = queryDatabase(
      environment,
      'SELECT row_number, is_active, entry_time, exit_time FROM schedule_times WHERE day_of_week = ? ORDER BY row_number',
      minute.day,
    )
    assert.equal(stored.length, 20, 'the whole day is written')
    assert.deepEqual(stored.slice(0, 3), [
      { row_number: 1, is_active: 1, entry_time: first.entry, exit_time: first.exit },
      { row_number: 2, is_active: 1, entry_time: second.entry, exit_time: second.exit },
      { row_number: 3, is_active: 0, entry_time: null, exit_time: null },
    ])

    // The saved timetable reaches the scheduler: the typed entry bell rings now.
    const shown = await waitUntil(
      'the typed entry bell to ring',
      async () => {
        const record = await ringRecord(program)
        return { ok: record.overlay.some((state) => state.shown), record }
      },
      { timeout: minute.end - Date.now() + 3000 },
    )
    assert.equal(shown.record.overlay.find((state) => state.shown).type, 'Giriş Zili')
    const ringing = await waitUntil(
      'the bell to sound on the unmuted PC',
      async () => {
        const sink = await sinkState(environment)
        const record = await ringRecord(program)
        return { ok: !sink.muted && sink.volume === 80 && record.audio?.currentTime > 0.2, sink, record }
      },
      { timeout: 5000 },
    )
    assert.equal(ringing.record.plays.length, 1, 'one play for one bell')
    assert.ok(Math.abs(ringing.record.audio.volume - 0.9) < 0.01, `the entry bell's volume: ${ringing.record.audio.volume}`)
    // The countdown ends and the page is usable again.
    await user.until("!document.querySelector('[data-testid=bell-overlay]')", { timeout: (BELL_SECONDS + 5) * 1000 })

    // Copy to the two days after today.
    const targets = [(minute.day + 1) % 7, (minute.day + 2) % 7]
    await user.clickButton('Kopyala')
    const dialog = await user.find('[data-testid=copy-schedule-modal]')
    const [todayBox] = await user.findAll(`[data-testid="copy-day-${minute.day}"]`, { within: dialog })
    assert.equal(await user.enabled(todayBox), false, 'today cannot be ticked')
    for (const day of targets) await user.click(await user.label(DAYS[day], { within: dialog }))
    await user.clickButton('Kopyala', { within: dialog })
    assert.equal(await waitForAlert(program, '2 güne başarıyla kopyalandı.'), 'alert-success')
    for (const day of targets) {
      const copied = queryDatabase(
        environment,
        'SELECT row_number, is_active, entry_time, exit_time FROM schedule_times WHERE day_of_week = ? ORDER BY row_number',
        day,
      )
      assert.deepEqual(copied, stored, `${DAYS[day]} holds today's table`)
    }

    // A copied day shows the lessons under its own tab.
    await user.clickButton(DAYS[targets[0]])
    await user.until(
      `document.querySelector('[aria-current=true]')?.textContent.trim() === ${JSON.stringify(DAYS[targets[0]])} && document.querySelector('${cell('entry', 2)}').value === ${JSON.stringify(second.entry)}`,
    )
    assert.equal(await user.value(await user.find(cell('exit', 1))), first.exit)
  })
})
