// The version gate recovering by itself: the maker's service fails when the
// program starts, so the frame shows the server-error page and ignores every
// bell; once the service answers again, the page's minutely check brings the
// home page back without anyone pressing Retry, and the next bell rings.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import {
  databasePath,
  installRingRecorder,
  ringRecord,
  scheduleEntryBell,
  setSink,
  sinkState,
  sleep,
  usableMinute,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

// The error page checks again every 60 s; a loaded machine gets 15 s more.
const RECOVERY_MS = 75_000
const BELL_SECONDS = 6
const MINUTE_BUDGET_MS = 15_000
const VERSION_PATH = '/api/bells/getversion/v2'

async function waitUntil(what, check, { timeout, interval = 200 }) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    last = await check()
    if (last?.ok) return last
    await sleep(interval)
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen ${JSON.stringify(last)}`)
}

describe('gate recovery', { timeout: 240_000 }, () => {
  const session = programSession({
    service: { mode: 'error' },
    prepare: (environment) =>
      writeDatabase(databasePath(environment), {
        settings: true,
        bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 90, duration: BELL_SECONDS, active: 1 }],
      }),
  })

  test('the service failing, then answering: home is back within 75 s and a bell rings', { timeout: 220_000 }, async () => {
    const { environment, service, program } = session
    await program.waitForScript(
      "location.pathname === '/error' && document.querySelector('[data-testid=error-page]')?.dataset.errorType === 'server-error'",
      { timeout: 30_000 },
    )
    const versionRequests = () => service.requests.filter((request) => request.path === VERSION_PATH).length
    const failedRequests = versionRequests()
    assert.ok(failedRequests >= 1, 'the start-up asked the service')

    service.state.mode = 'json'
    const answered = Date.now()
    await program.waitForScript("location.pathname === '/' && !!document.querySelector('[data-testid=sidebar]')", { timeout: RECOVERY_MS })
    const recovered = Date.now() - answered
    assert.ok(recovered <= RECOVERY_MS, `home came back after ${recovered} ms`)

    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)
    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const ringing = await waitUntil(
      'the bell to ring',
      async () => {
        const record = await ringRecord(program)
        const sink = await sinkState(environment)
        const shown = record.overlay.some((state) => state.shown)
        return { ok: shown && !sink.muted && sink.volume === 80 && record.audio?.currentTime > 0.3, sink, record }
      },
      { timeout: 10_000 },
    )
    assert.equal(ringing.record.plays.length, 1, `one play call: ${JSON.stringify(ringing.record.plays)}`)
    assert.equal(ringing.record.audio.paused, false)
  })
})
