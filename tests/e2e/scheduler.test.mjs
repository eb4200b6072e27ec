// The native scheduler of the real program, seen from the page and from its
// console: it loads the timetable from the database file at start, announces
// each bell once in its minute as "trigger-bell" with the bell's payload, and
// `refresh_schedule` reloads the file and answers how many bell times it holds
// without announcing a bell of the running minute a second time.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { startProgram } from './lib/harness.mjs'
import {
  INSTALL_BELL_LISTENER,
  INVOKE,
  clockMinute,
  countLines,
  databasePath,
  minuteAfter,
  programOptions,
  sleep,
  usableMinute,
  waitForChannel,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const PAYLOAD_KEYS = ['bell_type', 'sound_file', 'volume', 'duration', 'music_broadcast']
// From the program's start to the page listening, with room to spare: the
// minute after the start minute must begin only once the listener is in.
const START_BUDGET_MS = 25_000

async function waitForOutput(program, what, predicate, { until }) {
  while (Date.now() < until) {
    const { stdout } = program.output()
    if (predicate(stdout)) return stdout
    await sleep(100)
  }
  const { stdout, stderr } = program.output()
  throw new Error(`timed out waiting for ${what}\n--- stdout ---\n${stdout}\n--- stderr ---\n${stderr}`)
}

async function bells(program) {
  return program.execute('return window.__tzBells')
}

describe('scheduler', { timeout: 240_000 }, () => {
  // The program starts in the test, once the database holds the minutes it
  // computed.
  const session = programSession({ program: false })

  test('announces each bell once in its minute and refresh_schedule answers the count', { timeout: 200_000 }, async () => {
    const { environment } = session
    // The start minute's bell is first sent at start-up, before any page
    // listens, and reaches the page once it listens; the next minute's bell
    // comes after a refresh.
    const startMinute = await usableMinute(START_BUDGET_MS)
    const bellMinute = minuteAfter(startMinute.start, 1)
    const farAway = minuteAfter(startMinute.start, 30)
    const otherDay = (bellMinute.day + 3) % 7

    writeDatabase(databasePath(environment), {
      bells: [
        { type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 65, duration: 7, active: 1 },
        // An inactive sound of the same kind gives no entries of its own.
        { type: 'entry', filepath: 'public/sounds/sparks.mp3', volume: 80, duration: 15, active: 0, originalFilename: 'Sparks' },
        { type: 'exit', filepath: 'public/sounds/vibes.mp3', volume: 80, duration: 30, active: 1 },
        // Active, but no period has a teacher time: nothing to load.
        { type: 'teacher', filepath: 'public/sounds/wakeup.mp3', volume: 80, duration: 30, active: 1 },
      ],
      periods: [
        { day: startMinute.day, row: 1, entry: startMinute.text, exit: farAway.text, music: 0 },
        // music_broadcast is carried for every kind, also for an entry bell.
        { day: bellMinute.day, row: 2, entry: bellMinute.text, music: 1 },
        { day: bellMinute.day, row: 3, active: 0, entry: bellMinute.text, exit: bellMinute.text },
        { day: otherDay, row: 1, entry: '08:00' },
      ],
    })
    // Entry and exit of the first period, the entry of the second, the
    // other day's entry.
    const expectedCount = 4

    const program = await startProgram(environment, programOptions())
    session.program = program
    await program.setScriptTimeout(20_000)
    await waitForChannel(program)
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    assert.equal(listening.error, undefined, `the page could not listen to trigger-bell: ${listening.error}`)
    assert.ok(
      Date.now() < bellMinute.start - 1000,
      `the program took too long to start: the page listened only ${Date.now() - startMinute.start} ms into ${startMinute.text}`,
    )

    const startLine = `[Scheduler] Zil tetikleniyor: entry - ${startMinute.text} (Gün: ${startMinute.day})`
    await waitForOutput(program, `"${startLine}"`, (stdout) => countLines(stdout, startLine) === 1, {
      until: startMinute.end + 2000,
    })
    const inStartMinute = (bell) => clockMinute(bell.at).start === startMinute.start
    await program.waitForScript(`window.__tzBells.some((bell) => bell.at >= ${startMinute.start} && bell.at < ${startMinute.end})`, {
      timeout: Math.max(1000, startMinute.end - Date.now()),
    })

    const refreshed = await program.executeAsync(INVOKE, 'refresh_schedule', {})
    assert.deepEqual(refreshed, { value: `${expectedCount} zil zamanı yüklendi.` })
    assert.equal(countLines(program.output().stdout, `[Scheduler] Program yenilendi: ${expectedCount} zil zamanı.`), 1)
    const refreshedAt = Date.now()

    // Wait out the rest of the bell's minute: a second announcement would
    // come in one of its later passes.
    await waitForOutput(
      program,
      `the announcement of ${bellMinute.text}`,
      (stdout) => stdout.includes(`[Scheduler] Zil tetikleniyor: entry - ${bellMinute.text}`),
      { until: bellMinute.start + 5000 },
    )
    // A refresh inside the minute, after its bell was announced, must not
    // announce it again.
    assert.deepEqual(await program.executeAsync(INVOKE, 'refresh_schedule', {}), {
      value: `${expectedCount} zil zamanı yüklendi.`,
    })
    await sleep(Math.max(0, bellMinute.end - Date.now() + 1500))

    const delivered = await bells(program)
    assert.equal(delivered.filter(inStartMinute).length, 1, `the start minute's bell reached the page once: ${JSON.stringify(delivered)}`)
    const afterRefresh = delivered.filter((bell) => bell.at >= refreshedAt)
    const inBellMinute = afterRefresh.filter((bell) => clockMinute(bell.at).start === bellMinute.start)
    assert.equal(
      afterRefresh.length,
      1,
      `exactly one trigger-bell after the refresh, in ${bellMinute.text}; got ${JSON.stringify(delivered)}`,
    )
    assert.equal(inBellMinute.length, 1, `the bell arrived within its minute ${bellMinute.text}: ${JSON.stringify(afterRefresh)}`)
    const [bell] = inBellMinute
    assert.equal(bell.event, 'trigger-bell')
    assert.deepEqual(bell.keys, PAYLOAD_KEYS)
    assert.deepEqual(bell.payload, {
      bell_type: 'entry',
      sound_file: 'public/sounds/breeze.mp3',
      volume: 65,
      duration: 7,
      music_broadcast: true,
    })
    // The scheduler's pass runs once a second: the bell comes early in its minute.
    assert.ok(bell.at - bellMinute.start < 3000, `announced ${bell.at - bellMinute.start} ms into its minute`)

    const { stdout } = program.output()
    const announceLine = `[Scheduler] Zil tetikleniyor: entry - ${bellMinute.text} (Gün: ${bellMinute.day})`
    assert.equal(countLines(stdout, announceLine), 1, `one "${announceLine}" in\n${stdout}`)
    assert.equal(countLines(stdout, startLine), 1, `the start minute's bell was announced once, refresh or not:\n${stdout}`)
    // One for the start minute, one for the bell minute, each behind its
    // announcement line.
    const lines = stdout.split('\n').map((line) => line.trimEnd())
    assert.equal(countLines(stdout, '[Scheduler] Event başarıyla gönderildi: entry'), 2, stdout)
    const announced = lines.indexOf(announceLine)
    assert.ok(lines.indexOf('[Scheduler] Event başarıyla gönderildi: entry', announced) > announced, stdout)
  })
})
