#!/usr/bin/env node
// What a long track costs in memory while it plays: the program shows its
// home page at rest, then its playlist page plays, one after another,
// tracks of noise lasting 3, 60 and 180 minutes (written for the run), each
// through the track's own play button, as staff would; at the end the
// header player's Stop ends the last one. For each phase it prints the
// proportional (PSS) and resident (RSS) set size of each process of the
// program's tree, the highest sample of the phase, and for the tree the
// rise over rest; for each track, the time from the click to the first
// movement of the sound. The goal: a track of any length plays within
// rest + 40 MB of the whole tree.
//
// PSS shares each library page among the processes that map it, so it
// moves when other programs start or end; on a shared machine RSS is the
// steadier figure, and USS (the pages the process alone holds) the one that
// others cannot move.
//
//   node bench/stream_memory.mjs [path/to/TavrelZil] [--minutes=3,60,180] [--play=20]
//
// Under a private display, bus and sound server, as the end-to-end tests
// run the program. Nothing here is a test: it prints figures.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import {
  databasePath,
  installRingRecorder,
  programOptions,
  ringRecord,
  runInPage,
  runStatement,
  sleep,
  startMakerService,
  writeDatabase,
  writeNoiseMp3,
} from '../tests/e2e/lib/fixtures.mjs'
import { memoryKb, processTree } from './lib/processes.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const lengths = option('minutes', '3,60,180').split(',').map(Number)
const playSeconds = Number(option('play', 20))
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

const SAMPLE_MS = 1000
const HOME_SHOWN = "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')"

/** One sample of every process of the tree, in kB, by name. */
function sample(root) {
  const processes = {}
  for (const { pid, name } of processTree(root)) {
    const memory = memoryKb(pid)
    if (!memory) continue
    const sum = processes[name] ?? { pss: 0, rss: 0, uss: 0 }
    processes[name] = { pss: sum.pss + memory.pss, rss: sum.rss + memory.rss, uss: sum.uss + memory.uss }
  }
  const tree = Object.values(processes).reduce(
    (sum, memory) => ({ pss: sum.pss + memory.pss, rss: sum.rss + memory.rss, uss: sum.uss + memory.uss }),
    { pss: 0, rss: 0, uss: 0 },
  )
  return { ...processes, tree }
}

/** Samples for `ms`; answers the highest figure of each process and the tree. */
async function peakOver(root, ms) {
  const peak = {}
  const until = Date.now() + ms
  do {
    for (const [name, memory] of Object.entries(sample(root))) {
      peak[name] = {
        pss: Math.max(peak[name]?.pss ?? 0, memory.pss),
        rss: Math.max(peak[name]?.rss ?? 0, memory.rss),
        uss: Math.max(peak[name]?.uss ?? 0, memory.uss),
      }
    }
    await sleep(SAMPLE_MS)
  } while (Date.now() < until)
  return peak
}

const mb = (kb) => (kb / 1024).toFixed(1)

function report(phase, peak, rest) {
  const parts = Object.entries(peak)
    .filter(([name]) => name !== 'tree')
    .map(([name, { pss, rss, uss }]) => `${name} PSS ${mb(pss)} RSS ${mb(rss)} USS ${mb(uss)}`)
  const { tree } = peak
  const rise = rest
    ? `; tree rise over rest PSS +${mb(tree.pss - rest.tree.pss)} RSS +${mb(tree.rss - rest.tree.rss)} USS +${mb(tree.uss - rest.tree.uss)}`
    : ''
  console.log(`${phase.padEnd(18)} ${parts.join('; ')}; tree PSS ${mb(tree.pss)} RSS ${mb(tree.rss)} USS ${mb(tree.uss)}${rise} MB`)
}

async function waitFor(what, check, timeout) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    last = await check()
    if (last?.ok) return last
    await sleep(200)
  }
  throw new Error(`gave up after ${timeout} ms waiting for ${what}; last seen ${JSON.stringify(last)}`)
}

async function main() {
  const environment = await startEnvironment()
  const service = await startMakerService({ version: '2.1.0' })
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-stream-'))
  let program
  try {
    const file = databasePath(environment)
    writeDatabase(file, { settings: true })
    runStatement(file, 'UPDATE app_settings SET music_broadcast_enabled = 1')
    runStatement(file, "INSERT INTO playlists (id, name, is_active) VALUES (1, 'Teneffüs', 1)")
    lengths.forEach((minutes, i) => {
      const track = path.join(scratch, `${minutes} dk.mp3`)
      writeNoiseMp3(track, minutes)
      runStatement(
        file,
        'INSERT INTO playlist_tracks (playlist_id, track_name, file_path, play_order) VALUES (1, ?, ?, ?)',
        `${minutes} dk`,
        track,
        i + 1,
      )
    })

    program = await startProgram(environment, programOptions({ binary }))
    await program.waitForScript(HOME_SHOWN, { timeout: 60_000 })
    const [root] = program.programProcesses()
    if (root === undefined) throw new Error('the program is not running')
    console.log(`binary: ${binary}; tracks of ${lengths.join(', ')} min, each played ${playSeconds} s; load ${os.loadavg()[0].toFixed(1)}`)
    // The start's work settles before rest is taken.
    await sleep(5000)
    const rest = await peakOver(root, 10_000)
    report('rest', rest)

    await runInPage(program, 'document.querySelector(\'[data-testid="side-playlist"]\').click()')
    await program.waitForScript(`document.querySelectorAll('[data-testid=track-row]').length === ${lengths.length}`, { timeout: 10_000 })
    await installRingRecorder(program)
    const peaks = []
    for (const [i, minutes] of lengths.entries()) {
      const clicked = Date.now()
      await runInPage(program, `document.querySelectorAll('[data-testid=track-row]')[${i}].querySelector('[data-testid=track-play]').click()`)
      const peak = peakOver(root, playSeconds * 1000)
      const { entry } = await waitFor(
        `the ${minutes}-minute track to sound`,
        async () => {
          const { plays } = await ringRecord(program)
          const entry = plays.filter((play) => play.at >= clicked).at(-1)
          return { ok: entry?.movedAt != null, entry, plays: plays.length }
        },
        playSeconds * 1000,
      )
      const played = await peak
      peaks.push(played)
      report(`${minutes} min playing`, played, rest)
      console.log(
        `${''.padEnd(18)} click to sound ${entry.movedAt - clicked} ms; play call to "playing" ${entry.playingAt - entry.at} ms, to the time moving on ${entry.movedAt - entry.at} ms`,
      )
    }
    await runInPage(program, 'document.querySelector(\'[data-testid="header-player-stop"]\').click()')
    await sleep(2000)
    report('after Stop', await peakOver(root, 5000), rest)
  } finally {
    await program?.stop()
    await service.stop()
    await environment.stop()
    fs.rmSync(scratch, { recursive: true, force: true })
  }
}

await main()
