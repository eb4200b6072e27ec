#!/usr/bin/env node
// A soak run of the real program: a bell in each of N consecutive minutes,
// under a private display, bus and sound server (null sink), with the
// maker-service stand-in answering the program's own version. For every
// bell minute it counts:
//
//   - due:       the bell is in the timetable for that minute,
//   - announced: the scheduler logged that a page listener took it
//                ("Event başarıyla gönderildi"),
//   - heard:     the null sink's monitor carried sound while the bell rang,
//   - doubled:   it was announced, or started by the page ("Sistem volume:
//                80%"), more than once in its minute.
//
//   node bench/soak.mjs [path/to/TavrelZil] [--bells=N] [--seconds=S]
//
// The timetable is written before the program starts, so the first bell
// may fall in the minute the page is still starting in; that bell must ring
// too. Nothing here is a test: it prints figures.

import { spawn } from 'node:child_process'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { databasePath, minuteAfter, programOptions, sleep, startMakerService, writeDatabase } from '../tests/e2e/lib/fixtures.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => Number(args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback)
const bellCount = option('bells', 6)
const bellSeconds = option('seconds', 5)
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

const SENT = /^\[Scheduler\] Event başarıyla gönderildi: entry$/
const VOLUME_80 = /^\[AudioControl\] Sistem volume: 80%$/

// Times of the monitor's 10 ms blocks that are louder than a small threshold.
function watchSink(environment) {
  const child = spawn(
    'parec',
    ['-d', 'tz_null.monitor', '--raw', '--format=s16le', '--channels=1', '--rate=8000', '--latency-msec=10'],
    { env: environment.env, stdio: ['ignore', 'pipe', 'pipe'] },
  )
  const loud = []
  let carry = Buffer.alloc(0)
  child.stdout.on('data', (chunk) => {
    const at = Date.now()
    const data = Buffer.concat([carry, chunk])
    const usable = data.length - (data.length % 2)
    carry = data.subarray(usable)
    let peak = 0
    for (let i = 0; i < usable; i += 2) peak = Math.max(peak, Math.abs(data.readInt16LE(i)))
    if (peak > 300) loud.push(at)
  })
  return { loud, stop: () => child.kill('SIGTERM') }
}

// Program lines with the time they reached this process.
function watchLines(program) {
  const lines = []
  for (const stream of [program.driver.child.stdout, program.driver.child.stderr]) {
    let pending = ''
    stream.on('data', (text) => {
      const at = Date.now()
      pending += text
      const parts = pending.split('\n')
      pending = parts.pop()
      for (const line of parts) lines.push({ at, line: line.trimEnd() })
    })
  }
  return lines
}

async function main() {
  const environment = await startEnvironment()
  let service
  let program
  let sink
  try {
    sink = watchSink(environment)
    service = await startMakerService({ version: '2.1.0' })
    const first = minuteAfter(Date.now(), 1)
    const minutes = Array.from({ length: bellCount }, (_, i) => minuteAfter(first.start, i))
    writeDatabase(databasePath(environment), {
      settings: true,
      bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 80, duration: bellSeconds, active: 1 }],
      periods: minutes.map((minute, i) => ({ day: minute.day, row: i + 1, entry: minute.text })),
    })
    const started = Date.now()
    program = await startProgram(environment, programOptions({ binary }))
    const lines = watchLines(program)
    console.error(`bells at ${minutes.map((minute) => minute.text).join(', ')}; waiting until ${minutes.at(-1).text} is over`)
    await sleep(Math.max(0, minutes.at(-1).end - Date.now()) + 2000)

    const alive = program.programProcesses().length > 0
    const rows = minutes.map((minute) => {
      const within = (at) => at >= minute.start && at < minute.end
      const sent = lines.filter((entry) => within(entry.at) && SENT.test(entry.line))
      const started80 = lines.filter((entry) => within(entry.at) && VOLUME_80.test(entry.line))
      const heard = sink.loud.filter((at) => at >= minute.start && at < minute.end + bellSeconds * 1000)
      return {
        minute: minute.text,
        announced: sent.length,
        pageStarts: started80.length,
        heard: heard.length > 0,
        firstSound: heard.length > 0 ? heard[0] - minute.start : null,
      }
    })
    console.log(`binary: ${binary}`)
    console.log(`program started ${Math.round((first.start - started) / 1000)} s before the first bell minute; still running at the end: ${alive}`)
    console.log('minute | announced | page started | heard | first sound after minute start')
    for (const row of rows) {
      console.log(
        `${row.minute}  | ${String(row.announced).padStart(9)} | ${String(row.pageStarts).padStart(12)} | ${String(row.heard).padStart(5)} | ${row.firstSound === null ? '—' : `${row.firstSound} ms`}`,
      )
    }
    const count = (predicate) => rows.filter(predicate).length
    console.log(
      `bells due ${rows.length}, announced ${count((row) => row.announced > 0)}, heard ${count((row) => row.heard)}, ` +
        `doubled ${count((row) => row.announced > 1 || row.pageStarts > 1)}`,
    )
  } finally {
    sink?.stop()
    await program?.stop()
    await service?.stop()
    await environment.stop()
  }
}

await main()
