#!/usr/bin/env node
// How late a bell is in the real program, under a private display, bus and
// sound server (null sink) with the maker-service stand-in answering the
// program's own version:
//
//   - from the process start to the home route being shown,
//   - from the start of a bell's minute to: the scheduler's announcement
//     line on standard output, the "trigger-bell" delivery in the page, the
//     countdown overlay in the document, the audio element's "playing"
//     event, the first moment its time has moved on, and the first sound
//     on the null sink itself (its monitor, recorded with parec).
//
//   node bench/bell_latency.mjs [path/to/TavrelZil] [--bells=N] [--sound=/absolute/path.mp3]
//
// --sound rings the bells with a file from the disk, as an imported sound or
// a track lies there, instead of the built-in breeze.mp3.
//
// How it is measured: every time is the same machine's wall clock
// (Date.now() in the page and here). The page side is recorded inside the
// page by a MutationObserver on the document and by watching the audio
// element's play call, both installed through WebDriver before the bells'
// minutes begin; the announcement line is timed when its bytes reach this
// process. The bells are entry bells of 5 s in N consecutive minutes,
// written to the timetable and loaded with `refresh_schedule` before the
// first of them begins, so each figure contains the scheduler's pass phase
// (its one-second sleep) as a school PC sees it.
//
// The sink figure is the first 10 ms block of the monitor louder than a
// small threshold, timed when it reaches this process: it includes the
// sound server's latency and any silence at the head of the sound file.
//
// The start figure: the driver starts the binary while it creates the
// session, so the clock starts just before the session request. The page
// reports when it first showed home: an observer installed at the first
// contact records the moment; if home was already on screen at that contact,
// the contact's time is an upper bound and is marked so.

import { spawn } from 'node:child_process'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import {
  INSTALL_BELL_LISTENER,
  databasePath,
  installRingRecorder,
  invokeInPage,
  minuteAfter,
  programOptions,
  runInPage,
  sleep,
  startMakerService,
  writeDatabase,
} from '../tests/e2e/lib/fixtures.mjs'

const args = process.argv.slice(2)
const bellCount = Number(args.find((arg) => arg.startsWith('--bells='))?.slice(8) ?? 3)
const sound = args.find((arg) => arg.startsWith('--sound='))?.slice(8) ?? 'public/sounds/breeze.mp3'
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()
const BELL_SECONDS = 5

const HOME_SHOWN = "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')"

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => (value === undefined || value === null || Number.isNaN(value) ? '—' : `${Math.round(value)} ms`)

// Installs, at the first moment the page answers, an observer that notes
// when home is first shown; answers whether it already was.
async function watchForHome(program) {
  const deadline = Date.now() + 60_000
  while (Date.now() < deadline) {
    try {
      const answer = await program.execute(`
        if (!window.__tzHome) {
          window.__tzHome = { contact: Date.now(), shownAt: null, already: false }
          const shown = () => ${HOME_SHOWN}
          if (shown()) {
            window.__tzHome.shownAt = window.__tzHome.contact
            window.__tzHome.already = true
          } else {
            const observer = new MutationObserver(() => {
              if (shown()) { window.__tzHome.shownAt = Date.now(); observer.disconnect() }
            })
            observer.observe(document, { subtree: true, childList: true, attributes: true })
          }
        }
        return window.__tzHome`)
      if (answer) return answer
    } catch {
      // The page is not there yet.
    }
    await sleep(10)
  }
  throw new Error('the page never answered')
}

// Times at which the null sink's monitor turns from silence to sound.
function watchSink(environment) {
  const child = spawn(
    'parec',
    ['-d', 'tz_null.monitor', '--raw', '--format=s16le', '--channels=1', '--rate=8000', '--latency-msec=10'],
    { env: environment.env, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  const onsets = []
  let wasLoud = false
  let carry = Buffer.alloc(0)
  child.stdout.on('data', (chunk) => {
    const at = Date.now()
    const data = Buffer.concat([carry, chunk])
    const usable = data.length - (data.length % 2)
    carry = data.subarray(usable)
    let peak = 0
    for (let i = 0; i < usable; i += 2) peak = Math.max(peak, Math.abs(data.readInt16LE(i)))
    const loud = peak > 300
    if (loud && !wasLoud) onsets.push({ at })
    wasLoud = loud
  })
  return { onsets, stop: () => child.kill('SIGTERM') }
}

async function main() {
  const environment = await startEnvironment()
  let service
  let program
  let sink
  try {
    sink = watchSink(environment)
    service = await startMakerService({ version: '2.1.0' })
    writeDatabase(databasePath(environment), {
      settings: true,
      bells: [{ type: 'entry', filepath: sound, volume: 80, duration: BELL_SECONDS, active: 1 }],
    })

    program = await startProgram(environment, programOptions({ binary }))
    await program.setScriptTimeout(30_000)
    await watchForHome(program)
    const home = await runInPage(
      program,
      `while (!window.__tzHome.shownAt) await new Promise((resolve) => setTimeout(resolve, 20))
       return window.__tzHome`,
    )

    // Announcement lines, timed as they arrive.
    const announced = []
    let pending = ''
    program.driver.child.stdout.on('data', (text) => {
      const at = Date.now()
      pending += text
      const lines = pending.split('\n')
      pending = lines.pop()
      for (const line of lines) {
        const match = /\[Scheduler\] Zil tetikleniyor: entry - (\d\d:\d\d)/.exec(line)
        if (match) announced.push({ at, time: match[1] })
      }
    })

    await installRingRecorder(program)
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    if (listening.error) throw new Error(`cannot listen to trigger-bell: ${listening.error}`)

    // The first bell's minute must begin after the refresh.
    let first = minuteAfter(Date.now(), 1)
    if (first.start - Date.now() < 5000) first = minuteAfter(Date.now(), 2)
    const minutes = Array.from({ length: bellCount }, (_, i) => minuteAfter(first.start, i))
    const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
    for (const [i, minute] of minutes.entries()) {
      await invokeInPage(program, 'plugin:sql|execute', {
        db,
        query: `INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast)
                VALUES (?, ?, 1, ?, '', '', 0)`,
        values: [minute.day, i + 1, minute.text],
      })
    }
    console.error(`refresh: ${await invokeInPage(program, 'refresh_schedule', {})}`)
    console.error(`bells at ${minutes.map((minute) => minute.text).join(', ')}; waiting until ${minutes.at(-1).text} has rung`)

    // Wait for each bell's sound to have started, then take the page's record.
    await sleep(Math.max(0, minutes.at(-1).start - Date.now()))
    const record = await runInPage(
      program,
      `const deadline = Date.now() + ${(BELL_SECONDS + 10) * 1000}
       while (window.__tzRing.plays.length < ${bellCount} || !window.__tzRing.plays.at(-1).movedAt) {
         if (Date.now() > deadline) break
         await new Promise((resolve) => setTimeout(resolve, 50))
       }
       return { plays: window.__tzRing.plays, overlay: window.__tzRing.overlay, bells: window.__tzBells }`,
    )

    const samples = minutes.map((minute) => {
      const within = (entry) => entry.at >= minute.start && entry.at < minute.end
      const line = announced.find(within)
      const delivered = record.bells.find(within)
      const overlay = record.overlay.find((state) => state.shown && within(state))
      const play = record.plays.find(within)
      return {
        minute: minute.text,
        announce: line && line.at - minute.start,
        delivered: delivered && delivered.at - minute.start,
        overlay: overlay && overlay.at - minute.start,
        playing: play?.playingAt && play.playingAt - minute.start,
        moved: play?.movedAt && play.movedAt - minute.start,
        sink: sink.onsets.find(within) && sink.onsets.find(within).at - minute.start,
      }
    })

    console.log(`binary: ${binary}`)
    console.log(
      `process start to home shown: ${ms(home.shownAt - program.processStart)}` +
        (home.already ? ' (upper bound: home was already shown at the first contact)' : '') +
        ` (first page contact after ${ms(home.contact - program.processStart)})`,
    )
    console.log('bell minute start to: announce line | page event | overlay | audio playing | audio time moving | sound on sink')
    for (const s of samples) {
      console.log(
        `  ${s.minute}             ${ms(s.announce).padStart(13)} | ${ms(s.delivered).padStart(10)} | ${ms(s.overlay).padStart(7)} | ${ms(s.playing).padStart(13)} | ${ms(s.moved).padStart(17)} | ${ms(s.sink).padStart(13)}`,
      )
    }
    const complete = (key) => samples.map((s) => s[key]).filter((value) => typeof value === 'number')
    console.log(
      `median of ${samples.length}: announce ${ms(median(complete('announce')))}, page event ${ms(median(complete('delivered')))}, ` +
        `overlay ${ms(median(complete('overlay')))}, playing ${ms(median(complete('playing')))}, time moving ${ms(median(complete('moved')))}, ` +
        `sound on sink ${ms(median(complete('sink')))}`,
    )
    console.log(
      `  overlay after page event, median: ${ms(median(samples.filter((s) => s.overlay && s.delivered).map((s) => s.overlay - s.delivered)))}; ` +
        `sound on sink after overlay, median: ${ms(median(samples.filter((s) => s.sink && s.overlay).map((s) => s.sink - s.overlay)))}`,
    )
  } finally {
    sink?.stop()
    await program?.stop()
    await service?.stop()
    await environment.stop()
  }
}

await main()
