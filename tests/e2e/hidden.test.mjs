// A bell while the window is closed to the notification area, as a school
// PC spends most of its day: the close request only hides the window, and
// the web view's page is then hidden too. A hidden page is where a browser
// engine may throttle timers, hold back media or stop rendering, so the
// whole bell is checked here from outside the page as well as inside it:
// the countdown's ticks, the sound on the null sink's monitor, the sink
// unmuted at 80 % while it rings and muted again after the countdown.

import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { describe, test } from 'node:test'
import path from 'node:path'
import { promisify } from 'node:util'

import { startStatusNotifierWatcher } from './lib/dbus.mjs'
import {
  INSTALL_BELL_LISTENER,
  NULL_SINK,
  SOUNDS_DIR,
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
import { programSession } from './lib/session.mjs'
import { topLevelWindows } from './lib/harness.mjs'

const execFileAsync = promisify(execFile)

const TIMEOUT = 90_000
const BELL_SECONDS = 5
const BELL_VOLUME = 90
const MINUTE_BUDGET_MS = 15_000
// The monitor is read as 8 kHz mono; a block of 10 ms is loud when a
// sample of it passes this peak (silence on a null sink is exactly 0).
const MONITOR_RATE = 8000
const LOUD_PEAK = 300
const EXIT_SECONDS = 3
// The page's own timings: break music begins 2 s after an exit bell and
// rises over 6 s to its volume; an entry bell first fades the music out
// over 6 s.
const MUSIC_DELAY_MS = 2000
const MUSIC_FADE_MS = 6000
const MUSIC_VOLUME = 0.7
const ENTRY_FADE_MS = 6000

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

// The null sink's monitor, recorded for as long as the test runs: every
// 10 ms block that carries sound, with the time it reached this process.
// The monitor carries what the sink plays after its volume and mute, so
// sound here is sound a loudspeaker would give.
function recordMonitor(environment) {
  const child = spawn(
    'parec',
    ['-d', `${NULL_SINK}.monitor`, '--raw', '--format=s16le', '--channels=1', `--rate=${MONITOR_RATE}`, '--latency-msec=10'],
    { env: environment.env, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  const blockBytes = (MONITOR_RATE / 100) * 2
  const record = { loud: [], bytes: 0, error: '' }
  let pending = Buffer.alloc(0)
  child.stdout.on('data', (chunk) => {
    const at = Date.now()
    pending = Buffer.concat([pending, chunk])
    while (pending.length >= blockBytes) {
      let peak = 0
      for (let i = 0; i < blockBytes; i += 2) peak = Math.max(peak, Math.abs(pending.readInt16LE(i)))
      if (peak > LOUD_PEAK) record.loud.push(at)
      pending = pending.subarray(blockBytes)
      record.bytes += blockBytes
    }
  })
  child.stderr.setEncoding('utf8').on('data', (text) => (record.error += text))
  const exited = new Promise((resolve) => child.on('exit', resolve))
  record.stop = async () => {
    child.kill('SIGTERM')
    await exited
  }
  return record
}

// The X server's own word on whether a window is on the screen.
async function mapState(environment, id) {
  const { stdout } = await execFileAsync('xwininfo', ['-id', id], { env: environment.env })
  return /Map State:\s*(\w+)/.exec(stdout)?.[1]
}

// The sound server's playback streams of the program, with their state.
async function playingStreams(environment) {
  const { stdout } = await execFileAsync('pactl', ['list', 'sink-inputs'], { env: environment.env })
  return stdout
    .split(/\n(?=Sink Input #)/)
    .filter((block) => block.startsWith('Sink Input #'))
    .map((block) => ({ corked: /Corked:\s*yes/.test(block), muted: /Mute:\s*yes/.test(block) }))
}

describe('bell with the window hidden', { timeout: 3 * TIMEOUT }, () => {
  let monitor

  const window = (command) => invokeInPage(session.program, `plugin:window|${command}`, {})

  const session = programSession({
    service: { version: '2.1.0' },
    prepare: async (environment, { defer }) => {
      writeDatabase(databasePath(environment), {
        settings: true,
        bells: [
          { type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: BELL_VOLUME, duration: BELL_SECONDS, active: 1 },
          { type: 'exit', filepath: 'public/sounds/breeze.mp3', volume: BELL_VOLUME, duration: EXIT_SECONDS, active: 1 },
        ],
      })
      // Break music after an exit bell: one active playlist of the program's
      // own sound, long enough (about two minutes) to still play when the
      // entry bell of the next minute comes.
      const file = databasePath(environment)
      runStatement(file, 'UPDATE app_settings SET music_broadcast_enabled = 1')
      runStatement(file, "INSERT INTO playlists (id, name, is_active) VALUES (1, 'Teneffüs', 1)")
      runStatement(
        file,
        'INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order) VALUES (1, ?, ?, 1)',
        'Tören',
        path.join(SOUNDS_DIR, 'ceremony.mp3'),
      )
      // The notification area is there, as on the desktop the program is
      // hidden to.
      const watcher = await startStatusNotifierWatcher(environment.env.DBUS_SESSION_BUS_ADDRESS)
      defer(() => watcher.stop())
    },
  })

  test('a bell rings in full with its countdown, sound, unmute at 80 % and mute after', { timeout: TIMEOUT }, async (t) => {
    const { environment, program } = session
    await program.waitForScript(
      "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
      { timeout: 30_000 },
    )
    const [main] = (await topLevelWindows(environment)).filter(({ name }) => name === 'Tavrel Zil')
    assert.ok(main, 'the program has its window on the display')
    assert.equal(await mapState(environment, main.id), 'IsViewable')

    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    assert.equal(listening.error, undefined, listening.error)

    // Closed the way the user closes it: off the screen, the page hidden.
    await window('close')
    await waitUntil('the window to hide', async () => ({ ok: (await window('is_visible')) === false }), { timeout: 5000 })
    assert.equal(await mapState(environment, main.id), 'IsUnMapped')
    const hidden = await waitUntil(
      'the page to be hidden',
      async () => {
        const page = await program.execute('return { state: document.visibilityState, hidden: document.hidden }')
        return { ok: page.state === 'hidden' && page.hidden === true, page }
      },
      { timeout: 5000 },
    )
    const hiddenAt = Date.now()

    monitor = recordMonitor(environment)
    session.defer(() => monitor.stop())
    await waitUntil('the monitor to record', async () => ({ ok: monitor.bytes > 0, error: monitor.error }), { timeout: 5000 })
    assert.deepEqual(monitor.loud, [], 'the muted sink is silent before the bell')

    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const heard = await waitUntil(
      'the bell in the page',
      async () => {
        const bells = await program.execute('return window.__tzBells')
        return { ok: bells.length > 0, bells }
      },
      { timeout: 5000 },
    )
    assert.equal(heard.bells[0].payload.bell_type, 'entry')
    const announcedAt = heard.bells[0].at

    // While it rings: the sink unmuted at 80 %, the element's time moving
    // and the sound on the sink's monitor.
    const ringing = await waitUntil(
      'the sink unmuted at 80 % and the sound playing',
      async () => {
        const sink = await sinkState(environment)
        const record = await ringRecord(program)
        return { ok: !sink.muted && sink.volume === 80 && record.audio?.currentTime > 0.3, sink, audio: record.audio }
      },
      { timeout: 3000 },
    )
    const unmutedSeenAt = Date.now()
    const streams = await playingStreams(environment)
    assert.ok(
      streams.some((stream) => !stream.corked && !stream.muted),
      `a running playback stream on the sound server: ${JSON.stringify(streams)}`,
    )
    const { audio: later } = await waitUntil(
      'the playing sound to advance 0.3 s',
      async () => {
        const { audio } = await ringRecord(program)
        return { ok: audio?.currentTime > ringing.audio.currentTime + 0.3, from: ringing.audio.currentTime, audio }
      },
      { timeout: 5000 },
    )
    assert.equal(later.paused, false)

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
    assert.equal(opened.title, 'Zil Çalıyor')
    assert.equal(opened.type, 'Giriş Zili')
    // One tick a second, not held back to a slower pace in the hidden page.
    const ticks = []
    for (const state of states.filter((candidate) => candidate.shown)) {
      if (ticks.at(-1)?.remaining !== state.remaining) ticks.push(state)
    }
    assert.deepEqual(
      ticks.map((tick) => tick.remaining),
      ['00:05', '00:04', '00:03', '00:02', '00:01'],
      'one tick a second down to its end',
    )
    const gaps = ticks.slice(1).map((tick, index) => tick.at - ticks[index].at)
    for (const gap of gaps) assert.ok(gap > 700 && gap < 1400, `ticks a second apart: ${JSON.stringify(gaps)}`)
    const lasted = end.at - opened.at
    assert.ok(lasted > (BELL_SECONDS - 0.5) * 1000 && lasted < (BELL_SECONDS + 1.5) * 1000, `the overlay stood ${lasted} ms`)

    const muted = await waitUntil(
      'the sink to be muted again',
      async () => {
        const sink = await sinkState(environment)
        return { ok: sink.muted, sink }
      },
      { timeout: 3000 },
    )
    const mutedSeenAt = Date.now()
    assert.ok(mutedSeenAt - opened.at < (BELL_SECONDS + 3) * 1000, `muted ${mutedSeenAt - opened.at} ms after the overlay opened`)
    assert.equal(muted.sink.volume, 80)
    const stopped = (await ringRecord(program)).audio
    assert.ok(stopped === null || stopped.paused, `the sound stopped with the countdown: ${JSON.stringify(stopped)}`)

    // The sound reached the sink for most of the ring, and only then.
    await sleep(300)
    const loud = monitor.loud
    assert.ok(loud.length > 0, `sound on the null sink's monitor (${monitor.bytes} bytes read, ${monitor.error})`)
    const loudSeconds = loud.length / 100
    assert.ok(loudSeconds > BELL_SECONDS - 2, `${loudSeconds} s of sound on the sink during a ${BELL_SECONDS} s bell`)
    assert.ok(loud[0] >= announcedAt - 50, 'no sound before the bell')
    assert.ok(loud.at(-1) <= mutedSeenAt + 200, 'no sound after the mute')

    // The window stayed off the screen and the page hidden all along.
    assert.equal(await window('is_visible'), false)
    assert.equal(await mapState(environment, main.id), 'IsUnMapped')
    assert.equal(await program.execute('return document.visibilityState'), 'hidden')

    const { plays } = await ringRecord(program)
    assert.equal(plays.length, 1, `one play call for one bell: ${JSON.stringify(plays)}`)
    const since = (at) => (at === null || at === undefined ? 'never' : `${at - minute.start} ms`)
    t.diagnostic(`page hidden (${JSON.stringify(hidden.page)}) ${announcedAt - hiddenAt} ms before the bell`)
    t.diagnostic(
      `from the minute's start: announced ${since(announcedAt)}, overlay ${since(opened.at)}, play() ${since(plays[0].at)}, ` +
        `playing ${since(plays[0].playingAt)}, time moved ${since(plays[0].movedAt)}, first sound on the sink ${since(loud[0])}, ` +
        `unmuted at 80 % seen by ${since(unmutedSeenAt)}, overlay closed ${since(end.at)}, muted seen by ${since(mutedSeenAt)}`,
    )
    t.diagnostic(
      `ticks ${JSON.stringify(gaps)} ms apart; overlay stood ${lasted} ms; ${loudSeconds} s of sound, last ${loud.at(-1) - end.at} ms after the overlay closed`,
    )
  })
  // The music's fades step every 50 ms; a hidden page whose timers were
  // held to one a second would stretch a 6 s fade to minutes, and the entry
  // bell that waits for its fade-out would ring that much late.
  test(
    'break music fades in after an exit bell, and the next entry bell fades it out and rings on time',
    { timeout: 2 * TIMEOUT },
    async (t) => {
      const { environment, program } = session
      assert.equal(await window('is_visible'), false, 'the window is still hidden')
      assert.equal(await program.execute('return document.visibilityState'), 'hidden')
      await setSink(environment, { muted: true, volume: 30 })
      const before = await ringRecord(program)
      const playsBefore = before.plays.length
      const overlayBefore = before.overlay.length

      // An exit bell with music in this minute, an entry bell in the next.
      const exitMinute = await usableMinute(20_000)
      const entryMinute = minuteAfter(exitMinute.start, 1)
      const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
      await invokeInPage(program, 'plugin:sql|execute', { db, query: 'UPDATE schedule_times SET is_active = 0', values: [] })
      for (const [row, exit, entry, music] of [
        [2, exitMinute.text, '', 1],
        [3, '', entryMinute.text, 0],
      ]) {
        await invokeInPage(program, 'plugin:sql|execute', {
          db,
          query: `INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast)
                VALUES (?, ?, 1, ?, '', ?, ?)`,
          values: [row === 3 ? entryMinute.day : exitMinute.day, row, entry, exit, music],
        })
      }
      assert.equal(await invokeInPage(program, 'refresh_schedule', {}), '2 zil zamanı yüklendi.')

      const overlays = async () => (await ringRecord(program)).overlay.slice(overlayBefore)
      const exitRung = await waitUntil(
        'the exit bell to ring out',
        async () => {
          const states = await overlays()
          const opened = states.find((state) => state.shown)
          const end = opened && states.find((state) => !state.shown && state.at > opened.at)
          return { ok: end !== undefined, opened, end }
        },
        { timeout: 20_000 },
      )
      assert.equal(exitRung.opened.type, 'Çıkış Zili')

      const music = await waitUntil(
        'the break music to start',
        async () => {
          const record = await ringRecord(program)
          return {
            ok: record.plays.length >= playsBefore + 2 && record.audio && !record.audio.paused,
            play: record.plays[playsBefore + 1],
            audio: record.audio,
          }
        },
        { timeout: MUSIC_DELAY_MS + 3000 },
      )
      const musicDelay = music.play.at - exitRung.end.at
      assert.ok(
        musicDelay > MUSIC_DELAY_MS - 300 && musicDelay < MUSIC_DELAY_MS + 1500,
        `the music starts 2 s after the bell: ${musicDelay} ms`,
      )
      assert.ok(music.audio.volume < 0.3, `the fade starts near silence: ${music.audio.volume}`)
      const faded = await waitUntil(
        'the music to reach its volume',
        async () => {
          const { audio } = await ringRecord(program)
          return { ok: Math.abs(audio.volume - MUSIC_VOLUME) < 0.01, at: Date.now(), audio }
        },
        { timeout: MUSIC_FADE_MS + 1500 },
      )
      const fadeIn = faded.at - music.play.at
      assert.equal(faded.audio.paused, false)
      assert.deepEqual(await sinkState(environment), { muted: false, volume: 80 })

      // The entry bell of the next minute: announced, the music faded out,
      // then the bell's own overlay and sound.
      const announced = await waitUntil(
        'the entry bell in the page',
        async () => {
          const bells = await program.execute('return window.__tzBells')
          const bell = bells.find((candidate) => candidate.payload?.bell_type === 'entry' && candidate.at >= entryMinute.start)
          return { ok: bell !== undefined, bell }
        },
        { timeout: Math.max(0, entryMinute.start - Date.now()) + 10_000, interval: 200 },
      )
      const entryRung = await waitUntil(
        'the entry bell overlay',
        async () => {
          const opened = (await overlays()).find((state) => state.shown && state.at >= entryMinute.start)
          return { ok: opened !== undefined, opened }
        },
        { timeout: ENTRY_FADE_MS + 4000 },
      )
      assert.equal(entryRung.opened.type, 'Giriş Zili')
      const overlayDelay = entryRung.opened.at - announced.bell.at
      assert.ok(
        overlayDelay > ENTRY_FADE_MS - 500 && overlayDelay < ENTRY_FADE_MS + 2000,
        `the entry bell waits for the 6 s fade-out, and only for it: ${overlayDelay} ms`,
      )
      const bell = await waitUntil(
        'the entry bell sound',
        async () => {
          // The bell's own play call, after its announcement: the music may
          // have started its track again before it.
          const record = await ringRecord(program)
          const play = record.plays.slice(playsBefore + 2).find((candidate) => candidate.at >= announced.bell.at)
          return { ok: play !== undefined && record.plays.at(-1) === play && record.audio?.currentTime > 0.3, play, audio: record.audio }
        },
        { timeout: 3000 },
      )
      assert.ok(
        Math.abs(bell.audio.volume - BELL_VOLUME / 100) < 0.01,
        `the bell's own volume, not the faded music's: ${bell.audio.volume}`,
      )
      // Exit bell, music, entry bell: the music played on until the entry bell.
      const { plays } = await ringRecord(program)
      assert.equal(plays.length - playsBefore, 3, `three play calls: ${JSON.stringify(plays.slice(playsBefore))}`)

      await waitUntil(
        'the sink to be muted after the entry bell',
        async () => {
          const sink = await sinkState(environment)
          return { ok: sink.muted, sink }
        },
        { timeout: (BELL_SECONDS + 3) * 1000 },
      )
      const mutedAfter = Date.now() - entryRung.opened.at
      assert.ok(mutedAfter < (BELL_SECONDS + 3) * 1000, `muted ${mutedAfter} ms after the overlay opened`)
      assert.equal(await window('is_visible'), false)

      t.diagnostic(
        `exit bell ${exitRung.end.at - exitRung.opened.at} ms; music ${musicDelay} ms after it, at its volume ${fadeIn} ms later; ` +
          `entry bell overlay ${overlayDelay} ms after its announcement (${announced.bell.at - entryMinute.start} ms into its minute), ` +
          `play() ${bell.play.at - announced.bell.at} ms after it; muted ${mutedAfter} ms after the overlay opened`,
      )
    },
  )
})
