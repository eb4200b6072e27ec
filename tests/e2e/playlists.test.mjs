// Break music in the real program: an exit bell whose period carries the
// music flag runs out, the PC stays unmuted at the bell's 80 %, and two
// seconds later the active playlist's first track plays from the user's own
// file, rising from silence to the break-music volume over six seconds. The
// first track is an hour-long recording, as schools put in break music: it
// is read from disk as it plays, so it starts as fast as a song and plays on.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'
import { promisify } from 'node:util'

import {
  SOUNDS_DIR,
  databasePath,
  installRingRecorder,
  invokeInPage,
  ringRecord,
  runInPage,
  runStatement,
  setSink,
  sinkState,
  sleep,
  usableMinute,
  writeDatabase,
  writeNoiseMp3,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 120_000
const BELL_SECONDS = 3
const MINUTE_BUDGET_MS = 15_000
const LONG_TRACK_MINUTES = 60
// Any absolute path on the disk serves as a track: an hour of noise made for
// the run (about 58 MB, not kept), then two of the program's own sounds.
const longTrack = (environment) => path.join(environment.folders.home, 'Müzik', 'öğle arası yayını.mp3')
const TRACKS = [
  { name: 'Öğle Yayını', file: longTrack },
  { name: 'Bahar', file: () => path.join(SOUNDS_DIR, 'spring.mp3') },
  { name: 'Neşe', file: () => path.join(SOUNDS_DIR, 'happy.mp3') },
]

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

function breakDatabase(environment) {
  fs.mkdirSync(path.dirname(longTrack(environment)), { recursive: true })
  writeNoiseMp3(longTrack(environment), LONG_TRACK_MINUTES)
  const file = databasePath(environment)
  writeDatabase(file, {
    settings: true,
    bells: [{ type: 'exit', filepath: 'public/sounds/breeze.mp3', volume: 90, duration: BELL_SECONDS, active: 1 }],
  })
  runStatement(file, 'UPDATE app_settings SET music_broadcast_enabled = 1')
  runStatement(file, "INSERT INTO playlists (id, name, is_active) VALUES (1, 'Teneffüs', 1)")
  TRACKS.forEach((track, i) =>
    runStatement(
      file,
      'INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order) VALUES (1, ?, ?, ?)',
      track.name,
      track.file(environment),
      i + 1,
    ),
  )
}

/** Puts an exit bell with music into the timetable through the page's SQL binding and refreshes the scheduler. */
async function scheduleExitBell(program, { day, time }) {
  const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
  await invokeInPage(program, 'plugin:sql|execute', {
    db,
    query: `INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast)
            VALUES (?, 1, 1, '', '', ?, 1)`,
    values: [day, time],
  })
  return invokeInPage(program, 'refresh_schedule', {})
}

describe('break music', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession({
    service: { version: '2.1.0' },
    prepare: breakDatabase,
  })

  test('the active playlist starts 2 s after an exit bell with music and fades in over 6 s', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript(
      "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
      { timeout: 30_000 },
    )
    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)

    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleExitBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const closed = await waitUntil(
      'the exit bell to ring out',
      async () => {
        const record = await ringRecord(program)
        const index = record.overlay.findIndex((state) => state.shown)
        const end = index >= 0 ? record.overlay.slice(index).find((state) => !state.shown) : undefined
        return { ok: end !== undefined, end, record }
      },
      { timeout: 70_000, interval: 200 },
    )
    assert.equal(closed.record.overlay.find((state) => state.shown).type, 'Çıkış Zili')

    const started = await waitUntil(
      'the first track to start',
      async () => {
        const record = await ringRecord(program)
        return { ok: record.plays.length >= 2 && record.audio && !record.audio.paused, record }
      },
      { timeout: 5000 },
    )
    const music = started.record.plays[1]
    const delay = music.at - closed.end.at
    assert.ok(delay > 1700 && delay < 3500, `the music starts 2 s after the bell's end: ${delay} ms`)
    // Read from the file where it lies, not copied into the page.
    assert.match(music.src, /^file:\/\/\//)
    // Between the bell's end and the music the PC stays unmuted at the bell's master volume.
    assert.deepEqual(await sinkState(environment), { muted: false, volume: 80 })
    assert.ok(started.record.audio.volume < 0.3, `the fade starts near silence: ${started.record.audio.volume}`)

    const title = await runInPage(program, "return document.querySelector('header')?.textContent ?? ''")
    assert.match(title, /Öğle Yayını/, 'the header player names the track')

    // The fade follows the page's clock, so it ends about 6 s after the music
    // began however late a loaded machine runs the page's timers.
    const { record: faded } = await waitUntil(
      'the fade-in to reach the break-music volume',
      async () => {
        const record = await ringRecord(program)
        return { ok: Math.abs(record.audio.volume - 0.7) < 0.01, record }
      },
      { timeout: 10_000, interval: 200 },
    )
    const fadeMs = faded.now - music.at
    assert.ok(fadeMs > 5500, `the fade takes its 6 s: ${fadeMs} ms`)
    assert.equal(faded.audio.paused, false)
    assert.ok(faded.audio.currentTime > 4, `the track plays on: ${faded.audio.currentTime}`)
  })

  test('the hour-long track plays on 30 s into the music, heard on the unmuted sink', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const { plays } = await ringRecord(program)
    const music = plays[1]
    assert.ok(music, `the music started in the test before: ${JSON.stringify(plays)}`)
    const { record } = await waitUntil(
      'the music to be 30 s in',
      async () => {
        const record = await ringRecord(program)
        return { ok: record.now - music.at >= 30_000 && record.audio.currentTime >= 25, record }
      },
      { timeout: 45_000, interval: 500 },
    )
    assert.equal(record.plays.length, 2, 'the long track was neither replaced nor started again')
    assert.equal(record.audio.paused, false)
    const length = await runInPage(program, 'return window.__tzRing.audio.duration')
    assert.ok(Math.abs(length - LONG_TRACK_MINUTES * 60) < 60, `the element has the whole hour: ${length} s`)
    assert.deepEqual(await sinkState(environment), { muted: false, volume: 80 })
    const { stdout } = await execFileAsync('pactl', ['list', 'sink-inputs'], { env: environment.env })
    const streams = stdout.split(/\n(?=Sink Input #)/).filter((block) => block.startsWith('Sink Input #'))
    assert.ok(
      streams.some((block) => /Corked:\s*no/.test(block) && /Mute:\s*no/.test(block)),
      `a stream of the program plays on the sink: ${stdout}`,
    )
    assert.doesNotMatch(program.output().stderr, /Hiçbir parça yüklenemedi|Skipping to next track/)
  })

  test('the sidebar lists the active playlist, and its page shows the tracks in play order', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const entry = await runInPage(
      program,
      `const link = document.querySelector('[data-testid="side-playlist"]')
       return link && { text: link.textContent.trim(), active: link.classList.contains('pl-active'), href: link.getAttribute('href') }`,
    )
    assert.deepEqual(entry, { text: 'Teneffüs', active: true, href: '/playlist/1' })

    await runInPage(program, 'document.querySelector(\'[data-testid="side-playlist"]\').click()')
    await program.waitForScript("document.querySelectorAll('[data-testid=track-row]').length === 3", { timeout: 10_000 })
    const shown = await runInPage(
      program,
      `return {
         title: document.querySelector('h1')?.textContent.trim(),
         tracks: [...document.querySelectorAll('[data-testid=track-name]')].map((row) => row.textContent.trim()),
         makeActive: !!document.querySelector('[data-testid=playlist-make-active]'),
       }`,
    )
    assert.deepEqual(shown, { title: 'Teneffüs', tracks: ['Öğle Yayını', 'Bahar', 'Neşe'], makeActive: false })
    if (process.env.TZ_E2E_SCREENSHOT) fs.writeFileSync(process.env.TZ_E2E_SCREENSHOT, await program.screenshot())
  })
})
