// A bell in the real program, from the timetable to the loudspeaker: the
// scheduler announces it, the frame shows the countdown overlay, plays the
// sound, unmutes the PC at 80 % for it and mutes it again when the countdown
// ends. Behind the update page of the version gate the same bell is ignored.
//
// The PC's master volume is the private sound server's null sink, which is
// its only and so default output; the maker's service is the stand-in on the
// compiled-in address.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { describe, test } from 'node:test'
import { promisify } from 'node:util'

import {
  INSTALL_BELL_LISTENER,
  clockMinute,
  databasePath,
  installRingRecorder,
  minuteAfter,
  ringRecord,
  scheduleEntryBell,
  setSink,
  sinkState,
  sleep,
  usableMinute,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 90_000
// Long enough that a loaded machine still sees the sound playing well before
// the bell ends.
const BELL_SECONDS = 8
const BELL_VOLUME = 90
// Inserting the period and refreshing must happen inside the bell's minute,
// and the announcement comes in the scheduler's next pass.
const MINUTE_BUDGET_MS = 15_000

function mmss(seconds) {
  return `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(seconds % 60).padStart(2, '0')}`
}

async function waitUntil(what, check, { timeout, interval = 100 }) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    last = await check()
    if (last?.ok) return last
    await sleep(interval)
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen ${JSON.stringify(last)}`)
}

function bellDatabase(environment) {
  writeDatabase(databasePath(environment), {
    settings: true,
    bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: BELL_VOLUME, duration: BELL_SECONDS, active: 1 }],
  })
}

describe('bell ringing', { timeout: 3 * TIMEOUT }, () => {
  const session = programSession({ service: { version: '2.1.0' }, prepare: bellDatabase })

  test('an entry bell shows its countdown, sounds at 80 % and mutes the PC when it ends', { timeout: TIMEOUT }, async () => {
    const { environment, program, service } = session
    // The gate passed and the guard let the settings row through: home.
    await program.waitForScript(
      "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
      { timeout: 30_000 },
    )
    const asked = service.requests.filter((request) => request.path === '/api/bells/getversion/v2')
    assert.equal(asked.length, 1, `one version request: ${JSON.stringify(service.requests)}`)
    assert.equal(asked[0].headers.ririzezori, 'true')

    await setSink(environment, { muted: true, volume: 30 })
    assert.deepEqual(await sinkState(environment), { muted: true, volume: 30 })
    await installRingRecorder(program)

    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const shown = await waitUntil(
      'the bell overlay',
      async () => {
        const record = await ringRecord(program)
        return { ok: record.overlay.some((state) => state.shown), record }
      },
      { timeout: 5000 },
    )
    const first = shown.record.overlay.find((state) => state.shown)
    assert.equal(first.title, 'Zil Çalıyor')
    assert.equal(first.type, 'Giriş Zili')
    assert.equal(first.remaining, mmss(BELL_SECONDS))

    // While it rings the PC is unmuted at the bell's master volume, and the
    // player's element is playing, its time moving.
    const ringing = await waitUntil(
      'the sink unmuted at 80 % and the sound playing',
      async () => {
        const sink = await sinkState(environment)
        const record = await ringRecord(program)
        return { ok: !sink.muted && sink.volume === 80 && record.audio?.currentTime > 0.3, sink, audio: record.audio }
      },
      { timeout: 5000 },
    )
    const { plays } = await ringRecord(program)
    assert.equal(plays.length, 1, `one play call for one bell: ${JSON.stringify(plays)}`)
    assert.match(plays[0].src, /^data:audio\/mpeg;base64,/)
    assert.equal(ringing.audio.paused, false)
    assert.ok(Math.abs(ringing.audio.volume - BELL_VOLUME / 100) < 0.01, `the bell's own volume: ${ringing.audio.volume}`)
    const { audio: later } = await waitUntil(
      'the playing sound to advance 0.3 s',
      async () => {
        const { audio } = await ringRecord(program)
        return { ok: audio?.currentTime > ringing.audio.currentTime + 0.3, from: ringing.audio.currentTime, audio }
      },
      { timeout: 5000 },
    )

    // The countdown runs out: the overlay closes, the sound stops and the
    // PC is muted again.
    const closed = await waitUntil(
      'the overlay to close',
      async () => {
        const record = await ringRecord(program)
        const index = record.overlay.findIndex((state) => state.shown)
        return { ok: index >= 0 && record.overlay.slice(index).some((state) => !state.shown), record }
      },
      { timeout: (BELL_SECONDS + 3) * 1000 },
    )
    const states = closed.record.overlay
    const opened = states.find((state) => state.shown)
    const end = states.find((state) => !state.shown && state.at > opened.at)
    const countdown = states.filter((state) => state.shown).map((state) => state.remaining)
    assert.deepEqual(
      [...new Set(countdown)],
      Array.from({ length: BELL_SECONDS }, (_, i) => mmss(BELL_SECONDS - i)),
      'one tick a second down to its end',
    )
    const lasted = end.at - opened.at
    assert.ok(lasted > (BELL_SECONDS - 0.5) * 1000 && lasted < (BELL_SECONDS + 1.5) * 1000, `the overlay stood ${lasted} ms`)

    await waitUntil(
      'the sink to be muted again',
      async () => {
        const sink = await sinkState(environment)
        return { ok: sink.muted, sink }
      },
      { timeout: 3000 },
    )
    const stopped = (await ringRecord(program)).audio
    assert.ok(stopped === null || stopped.paused, `the sound stopped with the countdown: ${JSON.stringify(stopped)}`)
  })
})

describe('bell behind the update page', { timeout: 3 * TIMEOUT }, () => {
  const session = programSession({ service: { version: '2.2.0' }, prepare: bellDatabase })

  test('another version shows the update page, and a bell there is ignored', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript(
      "location.pathname === '/error' && document.querySelector('[data-testid=error-page]')?.dataset.errorType === 'update'",
      { timeout: 30_000 },
    )
    const description = await program.execute("return document.querySelector('[data-testid=error-description]').textContent.trim()")
    assert.equal(description, 'Tavrel Zilin yeni sürümü yayınlandı. Programı kullanmaya devam edebilmek için lütfen güncelleyiniz.')

    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    assert.equal(listening.error, undefined, listening.error)

    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    // The bell is announced to the page ...
    const heard = await waitUntil(
      'the trigger-bell announcement',
      async () => {
        const bells = await program.execute('return window.__tzBells')
        return { ok: bells.length > 0, bells }
      },
      { timeout: 5000 },
    )
    assert.equal(heard.bells[0].payload.bell_type, 'entry')
    // ... and the frame leaves it alone: no overlay, no sound, the PC stays muted.
    await sleep(3000)
    const record = await ringRecord(program)
    assert.deepEqual(
      record.overlay.filter((state) => state.shown),
      [],
      'no overlay on the update page',
    )
    assert.deepEqual(record.plays, [], 'nothing played on the update page')
    assert.deepEqual(await sinkState(environment), { muted: true, volume: 30 })
    assert.equal(await program.execute('return location.pathname'), '/error')
    // The web view passes the page's console on to the program's error stream.
    assert.match(program.output().stderr, /\[Bell\] Error sayfasında, zil tetiklenmedi/)
  })
})

// The page plays every bell, so a page whose script thread stops for good
// silences every bell after it. The window takes a page that has left its
// questions unanswered for 30 s for hung, ends its process and loads the
// page again in a new one, and the next bell rings. The driver ends its
// session with the old process, so the rest is seen from outside: the
// program's error stream, the sink and its streams.
describe('bell after the page hung', { timeout: 4 * TIMEOUT }, () => {
  const session = programSession({ service: { version: '2.1.0' }, prepare: bellDatabase })
  const HUNG_LIMIT_MS = 30_000

  async function playingStreams(environment) {
    const { stdout } = await execFileAsync('pactl', ['list', 'sink-inputs'], { env: environment.env })
    return stdout.split(/^Sink Input #/m).filter((block) => /Corked: no/.test(block)).length
  }

  test('a page that stops answering is loaded again in a new process, and the next bell rings', { timeout: 3 * TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript(
      "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
      { timeout: 30_000 },
    )
    await setSink(environment, { muted: true, volume: 30 })
    // A bell in the first minute that begins once the page is back.
    const earliest = Date.now() + HUNG_LIMIT_MS + 15_000
    let minute = clockMinute(earliest)
    if (minute.start < earliest) minute = minuteAfter(earliest, 1)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const hungAt = Date.now()
    // The script thread never comes back from this.
    await program.execute('setTimeout(() => { for (;;) {} }, 100)')
    const restarted = await waitUntil(
      'the page loaded again in a new process',
      async () => {
        const { stderr } = program.output()
        return {
          ok:
            stderr.includes('Sayfa yanıt vermiyor, işlemi yeniden başlatılıyor') &&
            /\[Bell\] Event listener kuruldu\.[^]*\[Bell\] Event listener kuruldu\./.test(stderr),
          at: Date.now(),
          tail: stderr.slice(-300),
        }
      },
      { timeout: HUNG_LIMIT_MS + 30_000, interval: 500 },
    )
    assert.ok(restarted.at - hungAt >= HUNG_LIMIT_MS, `a busy page is given its 30 s: restarted after ${restarted.at - hungAt} ms`)
    assert.match(program.output().stderr, /Sayfanın işlemi sona erdi, sayfa yeniden yükleniyor: restarted/)
    assert.ok(Date.now() < minute.start, `the page is back before the bell's minute (${minute.text})`)

    const rung = await waitUntil(
      'the bell sounding on the unmuted PC',
      async () => {
        const sink = await sinkState(environment)
        return { ok: !sink.muted && sink.volume === 80 && (await playingStreams(environment)) > 0, sink, at: Date.now() }
      },
      { timeout: Math.max(0, minute.start - Date.now()) + 10_000, interval: 200 },
    )
    assert.ok(rung.at >= minute.start, `rung in its minute, ${rung.at - minute.start} ms after its start`)
  })
})
