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
import fs from 'node:fs'
import { afterEach, describe, test } from 'node:test'

import {
  INSTALL_BELL_LISTENER,
  clockMinute,
  countLines,
  databasePath,
  installRingRecorder,
  invokeInPage,
  minuteAfter,
  playingStreams,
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

// The page's web processes: the children of the program's process that
// WebKit names so (the name is cut to 15 characters).
function webProcesses(parent) {
  const pids = []
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
      if (comm === 'WebKitWebProces' && Number(ppid) === parent && state !== 'Z') pids.push(Number(entry))
    } catch {
      // The process ended while the list was read.
    }
  }
  return pids
}

// How many threads a process runs now; none once it is gone.
function threadCount(pid) {
  try {
    return Number(/^Threads:\s*(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0)
  } catch {
    return 0
  }
}

// The processor time a process has used so far, in seconds.
function processorSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  // utime and stime, fields 14 and 15 of the line, in clock ticks of 1/100 s.
  return (Number(fields[11]) + Number(fields[12])) / 100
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
    'a program that stood still for longer than the page watch waits does not take its healthy page for hung',
    { timeout: 150_000 },
    async () => {
      session = await startSession({ service: {}, prepare: (environment) => bellDatabase(environment) })
      const { program } = session
      await program.waitForScript(HOME_SHOWN, { timeout: 40_000 })
      const [ui] = program.programProcesses()
      const [page] = webProcesses(ui)
      // The page is busy for 12 s, as with a large sound, so the window's
      // question of one of its 5 s ticks is out when the program stops 7 s
      // into it; the page answers while the program stands still, 33 s, longer
      // than the 30 s the watch gives a page, as a suspended PC or a main loop
      // held up by a slow disk does.
      await program.execute('setTimeout(() => { const end = Date.now() + 12_000; while (Date.now() < end) {} }, 0)')
      await sleep(7000)
      process.kill(ui, 'SIGSTOP')
      try {
        await sleep(33_000)
      } finally {
        process.kill(ui, 'SIGCONT')
      }
      // The late tick runs at once after the stop, the next one 5 s later;
      // a page taken for hung is restarted at one of them.
      const restarted = /Sayfa yanıt vermiyor|Sayfanın işlemi sona erdi/
      const until = Date.now() + 6000
      while (Date.now() < until) {
        assert.doesNotMatch(program.output().stderr, restarted, 'the healthy page was restarted')
        await sleep(200)
      }
      assert.deepEqual(webProcesses(ui), [page], 'the page runs on in the process it had')
      assert.equal(await program.execute('return location.pathname'), '/')
      assertAlive(program)
    },
  )

  test(
    'a page whose process ends at every load is loaded again after pauses that grow, and then the bell of its minute rings',
    { timeout: 180_000 },
    async (t) => {
      session = await startSession({ service: {}, prepare: (environment) => bellDatabase(environment) })
      const { environment, program } = session
      await program.waitForScript(HOME_SHOWN, { timeout: 40_000 })
      await setSink(environment, { muted: true, volume: 30 })
      // The five pauses take 31 s. The bell is due while the page is down,
      // in the longest pause, 25 s after the first end, or sooner when its
      // minute is near; the scheduler tries it again throughout its minute,
      // and the page must be back well before the minute is over.
      const minute = clockMinute(Date.now() + 70_000)
      assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')
      await sleep(Math.max(0, minute.start - 25_000 - Date.now()))

      // From here on the driver's session is gone with the first process: the
      // rest is seen from outside, in the program's log, its processes and
      // the sink.
      const [ui] = program.programProcesses()
      const listenerLines = () => (program.output().stdout + program.output().stderr).split('[Bell] Event listener kuruldu.').length - 1
      const listenersBefore = listenerLines()
      const processorBefore = processorSeconds(ui)
      const killedAt = []
      const seen = new Set()
      // Each process is killed once it has started its threads. One killed
      // before it has told the program its id takes the whole program down
      // inside WebKit ("readPIDFromPeer: Unexpected short read"), whatever
      // the program does.
      const killing = await waitUntil(
        'five web processes of the page, each killed once started',
        async () => {
          for (const pid of webProcesses(ui)) {
            if (seen.has(pid) || killedAt.length === 5 || threadCount(pid) < 8) continue
            seen.add(pid)
            process.kill(pid, 'SIGKILL')
            killedAt.push(Date.now())
          }
          return {
            ok: killedAt.length === 5,
            killed: killedAt.length,
            alive: program.programProcesses().length > 0,
            stderr: program.output().stderr.slice(-400),
          }
        },
        { timeout: 90_000, interval: 20 },
      )
      assert.equal(killing.killed, 5)
      const listenersAtLastEnd = listenerLines()
      assert.equal(listenersAtLastEnd, listenersBefore, 'every page ended before it listened for bells')
      const back = await waitUntil(
        'the page loaded again after the fifth end, listening for bells',
        async () => ({ ok: listenerLines() > listenersAtLastEnd, processes: webProcesses(ui), at: Date.now() }),
        { timeout: 40_000, interval: 100 },
      )
      const processorUsed = processorSeconds(ui) - processorBefore
      const span = (back.at - killedAt[0]) / 1000
      const gaps = killedAt.slice(1).map((at, index) => at - killedAt[index])
      t.diagnostic(`kills at +${killedAt.map((at) => at - killedAt[0]).join(', +')} ms; page back at +${back.at - killedAt[0]} ms`)
      t.diagnostic(`the program's process used ${processorUsed.toFixed(2)} s of processor time in those ${span.toFixed(1)} s`)

      // One line for each end, naming the pause before the next load.
      const { stderr } = program.output()
      const ends = [...stderr.matchAll(/Sayfanın işlemi sona erdi, sayfa yeniden yükleniyor: (.*)/g)].map(([, rest]) => rest)
      assert.deepEqual(ends, [
        'crashed, 1 sn sonra',
        'crashed, 2 sn sonra',
        'crashed, 4 sn sonra',
        'crashed, 8 sn sonra',
        'crashed, 16 sn sonra',
      ])
      // Each new process came no sooner than the pause after the end before it,
      // and no other process was started in between.
      gaps.forEach((gap, index) =>
        assert.ok(
          gap >= 1000 * 2 ** index,
          `load ${index + 2} came ${gap} ms after the end before it, within its pause of ${2 ** index} s`,
        ),
      )
      assert.ok(
        back.at - killedAt[4] >= 16_000,
        `the page came back ${back.at - killedAt[4]} ms after the fifth end, within its pause of 16 s`,
      )
      assert.equal(back.processes.length, 1, `one web process for the page: ${back.processes}`)
      assert.equal(seen.size, 5)
      assert.ok(back.at < minute.end - 10_000, `the page is back 10 s before the bell's minute (${minute.text}) ends`)
      // The bell came while there was no page to take it, and was tried again.
      assert.ok(minute.start > killedAt[0] && minute.start < back.at, `the bell (${minute.text}) was due while the page was down`)
      assert.match(program.output().stdout, /\[Scheduler\] Zili dinleyen sayfa yok, dakika içinde yeniden denenecek: entry/)

      const rung = await waitUntil(
        'the bell sounding on the unmuted sink',
        async () => {
          const sink = await sinkState(environment)
          return { ok: !sink.muted && sink.volume === 80 && (await playingStreams(environment)) > 0, sink, at: Date.now() }
        },
        { timeout: Math.max(0, minute.end - Date.now()), interval: 200 },
      )
      assert.ok(rung.at >= minute.start, `rung in its minute, ${rung.at - minute.start} ms after its start`)
      assertAlive(program)
    },
  )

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
