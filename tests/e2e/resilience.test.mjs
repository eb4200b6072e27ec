// The real program keeps ringing through faults that come from outside it:
// a version service that answers in an old encoding, a timetable row that
// cannot be read, a start just before a bell's minute (the page does not
// listen yet when the bell is due) and a sound server that goes away in the
// middle of a bell and comes back.
//
// Whether a bell rang is read where the school would hear it: the private
// sound server's null sink, which the page unmutes at 80 % for the bell, and
// the program's own log lines.

import assert from 'node:assert/strict'
import { afterEach, describe, test } from 'node:test'

import {
  INSTALL_BELL_LISTENER,
  clockMinute,
  countLines,
  databasePath,
  installRingRecorder,
  invokeInPage,
  minuteAfter,
  ringRecord,
  runStatement,
  scheduleEntryBell,
  setSink,
  sinkState,
  sleep,
  usableMinute,
  writeDatabase,
} from './lib/fixtures.mjs'
import { startSession } from './lib/session.mjs'

const HOME_SHOWN =
  "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')"
const SENT = '[Scheduler] Event başarıyla gönderildi: entry'
const VOLUME_80 = '[AudioControl] Sistem volume: 80%'

async function waitUntil(what, check, { timeout, interval = 150 }) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    last = await check()
    if (last?.ok) return last
    await sleep(interval)
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen ${JSON.stringify(last)}`)
}

function bellDatabase(environment, { duration = 8, periods = [] } = {}) {
  writeDatabase(databasePath(environment), {
    settings: true,
    bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 90, duration, active: 1 }],
    periods,
  })
}

// The sink unmuted at 80 %: the page's bell handler has started the bell.
function sinkRinging(environment, until) {
  return waitUntil(
    'the sink unmuted at 80 %',
    async () => {
      const sink = await sinkState(environment).catch((error) => ({ error: error.message }))
      return { ok: sink.muted === false && sink.volume === 80, sink }
    },
    { timeout: Math.max(0, until - Date.now()) },
  )
}

function assertAlive(program) {
  assert.ok(program.programProcesses().length > 0, 'the program is still running')
  const { stderr } = program.output()
  assert.doesNotMatch(stderr, /terminate called|Aborted|Segmentation fault/, stderr)
}

describe('the program rings on through faults from outside', { timeout: 600_000 }, () => {
  let session

  afterEach(async () => {
    await session?.stop()
    session = undefined
  })

  test('a version service whose status line is not UTF-8: the program runs on and rings', { timeout: 150_000 }, async () => {
    session = await startSession({ service: { mode: 'old-encoding' }, prepare: (environment) => bellDatabase(environment) })
    const { environment, service, program } = session

    // The gate read the version from that answer and let the page through.
    await program.waitForScript(HOME_SHOWN, { timeout: 40_000 })
    assert.equal(service.requests.filter((request) => request.path === '/api/bells/getversion/v2').length, 1)

    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)
    const minute = await usableMinute(20_000)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')
    await sinkRinging(environment, minute.end)
    await waitUntil(
      'the bell sound playing',
      async () => {
        const record = await ringRecord(program)
        return { ok: record.plays.some((play) => play.movedAt), plays: record.plays }
      },
      { timeout: 10_000 },
    )
    assertAlive(program)
  })

  test('a bell whose stored sound path is not UTF-8 is announced, with U+FFFD in its place', { timeout: 150_000 }, async () => {
    session = await startSession({ service: {}, prepare: (environment) => bellDatabase(environment) })
    const { program } = session
    await program.waitForScript(HOME_SHOWN, { timeout: 40_000 })
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    assert.equal(listening.error, undefined, listening.error)

    // "breeze\xDD.mp3": a path written by an old tool in ISO-8859-9.
    const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
    await invokeInPage(program, 'plugin:sql|execute', {
      db,
      query: "UPDATE bells SET filepath = CAST(X'7075626C69632F736F756E64732F627265657A65DD2E6D7033' AS TEXT) WHERE active = 1",
      values: [],
    })
    const minute = await usableMinute(15_000)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')
    const heard = await waitUntil(
      'the bell at the page',
      async () => {
        const bells = await program.execute('return window.__tzBells')
        return { ok: bells.length > 0, bells }
      },
      { timeout: Math.max(5000, minute.end - Date.now()) },
    )
    assert.equal(heard.bells.length, 1)
    assert.equal(heard.bells[0].payload.sound_file, 'public/sounds/breeze\uFFFD.mp3')
    assert.doesNotMatch(program.output().stderr, /Event gönderme hatası/)
    assertAlive(program)
  })

  test('a timetable with one active row that cannot be read rings the bell of the current minute', { timeout: 150_000 }, async () => {
    let minute
    session = await startSession({
      service: {},
      prepare: async (environment) => {
        // The program must be up and the page listening inside the minute.
        minute = await usableMinute(45_000)
        bellDatabase(environment, {
          periods: [
            { day: minute.day, row: 1, entry: minute.text },
            { day: minute.day, row: 2, entry: '12:00' },
          ],
        })
        // Period 2's entry time written as bytes (a BLOB), as a damaged or
        // foreign tool's write leaves it: the loader cannot read that row.
        runStatement(databasePath(environment), 'UPDATE schedule_times SET entry_time = ? WHERE row_number = 2', Buffer.from('12:00'))
        await setSink(environment, { muted: false, volume: 30 })
      },
    })
    const { environment, program } = session
    await sinkRinging(environment, minute.end)
    await sleep(Math.max(0, minute.end - Date.now()) + 1500)

    const { stdout, stderr } = program.output()
    assert.match(stderr, new RegExp(`\\[Scheduler\\] Okunamayan satır atlandı: Gün=${minute.day}, Satır=2: `), stderr)
    assert.match(stdout, /\[Scheduler\] 1 adet zil zamanı yüklendi\./, stdout)
    assert.equal(countLines(stdout, SENT), 1, stdout)
    assertAlive(program)
  })

  test('started a second before a bell’s minute, the program rings that bell once', { timeout: 150_000 }, async () => {
    let bell
    session = await startSession({
      service: {},
      prepare: async (environment) => {
        // A minute far enough ahead that the set-up is done a second before it.
        bell = minuteAfter(Date.now(), 1)
        if (bell.start - Date.now() < 5000) bell = minuteAfter(Date.now(), 2)
        bellDatabase(environment, { periods: [{ day: bell.day, row: 1, entry: bell.text }] })
        await setSink(environment, { muted: false, volume: 30 })
        await sleep(Math.max(0, bell.start - 1000 - Date.now()))
      },
    })
    const { environment, program } = session
    await sinkRinging(environment, bell.end)
    // The rest of the minute: a second announcement would come in it.
    await sleep(Math.max(0, bell.end - Date.now()) + 1500)

    const { stdout } = program.output()
    assert.equal(countLines(stdout, SENT), 1, stdout)
    assert.equal(countLines(stdout, VOLUME_80), 1, `the page started the bell once:\n${stdout}`)
    assertAlive(program)
  })

  test(
    'the sound server stopped during a bell and started again: the next bell sets 80 %, plays and mutes',
    { timeout: 240_000 },
    async () => {
      const seconds = 12
      session = await startSession({ service: {}, prepare: (environment) => bellDatabase(environment, { duration: seconds }) })
      const { environment, program } = session
      await program.waitForScript(HOME_SHOWN, { timeout: 40_000 })

      // Bell A rings now; the server goes while it sounds and comes back.
      const first = await usableMinute(35_000)
      const second = minuteAfter(first.start, 1)
      assert.equal(await scheduleEntryBell(program, { day: first.day, row: 1, time: first.text }), '1 zil zamanı yüklendi.')
      assert.equal(await scheduleEntryBell(program, { day: second.day, row: 2, time: second.text }), '2 zil zamanı yüklendi.')
      await sinkRinging(environment, first.end)
      await sleep(2000)
      await environment.soundServer.stop()
      await sleep(3000)
      await environment.soundServer.start()
      // Bell A's countdown runs out against the new server.
      await sleep(Math.max(0, first.start + (seconds + 6) * 1000 - Date.now()))
      assertAlive(program)

      // Bell B: the new server's sink starts muted at 30 %.
      await setSink(environment, { muted: true, volume: 30 })
      await installRingRecorder(program)
      await sleep(Math.max(0, second.start - Date.now()))
      await sinkRinging(environment, second.start + 15_000)
      await waitUntil(
        'bell B playing',
        async () => {
          const record = await ringRecord(program)
          return { ok: record.plays.some((play) => play.movedAt && clockMinute(play.at).start === second.start), plays: record.plays }
        },
        { timeout: 10_000 },
      )
      await waitUntil(
        'the sink muted after bell B',
        async () => {
          const sink = await sinkState(environment)
          return { ok: sink.muted, sink }
        },
        { timeout: (seconds + 6) * 1000 },
      )
      assertAlive(program)
    },
  )
})
