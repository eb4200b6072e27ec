#!/usr/bin/env node
// What the program costs at rest, as a school PC leaves it all day, under a
// private display (Xvfb, software rendering), bus and sound server:
//
//   - Clock01, Clock02, Clock03: the home page shown with that face,
//   - picker: the home page with the face picker open (its three live faces
//     beside the page's own Clock01),
//   - error: the error page, as an offline school PC shows it until the
//     connection comes back,
//   - bell: a bell of a minute ringing over the home page,
//   - tray: the window closed to the tray.
//
//   node bench/face_cost.mjs [path/to/TavrelZil] [--runs=N] [--seconds=S] [--only=Clock01,tray,...]
//                            [--page-script=FILE] [--frames]
//
// --page-script runs FILE's text in the page once the scenario is reached,
// so a change to the page (a style, a frame rate) can be weighed without a
// rebuild. --frames also counts, in the page, the animation frames it asks
// for and those in which a canvas was drawn, per second of the measurement
// (the counting wraps the page's own calls, so it costs a little itself).
//
// Each run starts the program afresh with the face stored in its database,
// waits until home has been shown for a settling time, then reads the CPU
// time of the program's process tree (the UI process and everything it
// started) over S seconds. The figures are % of one core: the tree's total
// and each process name's share, as min / median / max over the runs.
// Nothing here is a test: it prints figures. The machine's load average is
// printed beside them, since other work on the machine moves them.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { databasePath, invokeInPage, programOptions, runStatement, sleep, startMakerService, writeDatabase } from '../tests/e2e/lib/fixtures.mjs'
import { spread, treeCpu } from './lib/processes.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const runs = Number(option('runs', 3))
const seconds = Number(option('seconds', 20))
const SETTLE_MS = 8000
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

const HOME_SHOWN = "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=home-clock] [data-clock]')"

/** How each scenario is reached once home is shown. */
const SCENARIOS = {
  Clock01: { face: 'Clock01', reach: async () => {} },
  Clock02: { face: 'Clock02', reach: async () => {} },
  Clock03: { face: 'Clock03', reach: async () => {} },
  picker: {
    face: 'Clock01',
    reach: async (program) => {
      await program.execute("document.querySelector('[data-testid=home-clock-picker-open]').click()")
      await program.waitForScript("document.querySelectorAll('[data-face] [data-clock]').length === 3")
    },
  },
  // The page shown while the program is offline or the maker's server fails,
  // until a check every minute passes: it can stay up for hours.
  error: {
    face: 'Clock01',
    reach: async (program) => {
      await program.execute("history.pushState({}, '', '/error?type=no_internet'); dispatchEvent(new PopStateEvent('popstate'))")
      await program.waitForScript("!!document.querySelector('[data-testid=error-page]')")
    },
  },
  // A bell of a minute rings over the home page: its overlay counts down and
  // its bell icon swings, while the web view plays the sound.
  bell: {
    face: 'Clock01',
    reach: async (program) => {
      const payload = { bell_type: 'entry', sound_file: '', volume: 80, duration: 60, music_broadcast: false }
      await invokeInPage(program, 'plugin:event|emit', { event: 'trigger-bell', payload })
      await program.waitForScript("!!document.querySelector('[data-testid=bell-overlay]')")
    },
  },
  tray: {
    face: 'Clock01',
    reach: async (program) => {
      await invokeInPage(program, 'plugin:window|close', {})
      const visible = await invokeInPage(program, 'plugin:window|is_visible', {})
      if (visible !== false) throw new Error('the window did not close to the tray')
    },
  },
}

const pageScriptFile = option('page-script', null)
const pageScript = pageScriptFile === null ? null : fs.readFileSync(pageScriptFile, 'utf8')
const chosen = option('only', Object.keys(SCENARIOS).join(',')).split(',')
const countFrames = args.includes('--frames')

// Counts the animation frames the page asks for and those in which some canvas is drawn.
const FRAME_COUNTER = `(() => {
  const counts = (window.__benchFrames = { asked: 0, drawn: new Set() })
  const ask = window.requestAnimationFrame.bind(window)
  let inFrame = null
  window.requestAnimationFrame = (callback) => ask((time) => { counts.asked += 1; inFrame = time; try { callback(time) } finally { inFrame = null } })
  const proto = CanvasRenderingContext2D.prototype
  for (const name of ['clearRect', 'fillRect', 'drawImage', 'fillText']) {
    const original = proto[name]
    proto[name] = function (...callArgs) { if (inFrame !== null) counts.drawn.add(inFrame); return original.apply(this, callArgs) }
  }
})()`
const READ_FRAMES = 'const c = window.__benchFrames; const r = { asked: c.asked, drawn: c.drawn.size }; c.asked = 0; c.drawn.clear(); return r'

async function measure(environment, scenario) {
  const file = databasePath(environment)
  runStatement(file, "INSERT OR REPLACE INTO user_preferences (id, theme, selected_clock) VALUES (1, 'dark', ?)", scenario.face)
  const program = await startProgram(environment, programOptions({ binary }))
  try {
    await program.waitForScript(HOME_SHOWN, { timeout: 60_000 })
    await scenario.reach(program)
    if (pageScript !== null) await program.execute(pageScript)
    if (countFrames) await program.execute(FRAME_COUNTER)
    await sleep(SETTLE_MS)
    const [root] = program.programProcesses()
    if (root === undefined) throw new Error('the program is not running')
    if (countFrames) await program.execute(READ_FRAMES)
    const cpu = await treeCpu(root, seconds)
    if (!countFrames) return cpu
    const frames = await program.execute(READ_FRAMES)
    return { ...cpu, asked: frames.asked / seconds, drawn: frames.drawn / seconds }
  } finally {
    await program.stop()
  }
}

const format = ({ min, median, max }) => `${min.toFixed(1)} / ${median.toFixed(1)} / ${max.toFixed(1)}`

async function main() {
  const environment = await startEnvironment()
  const service = await startMakerService({ version: '2.1.0' })
  const results = Object.fromEntries(chosen.map((name) => [name, []]))
  const loads = []
  try {
    writeDatabase(databasePath(environment), { settings: true })
    // A first start lets the web view build its caches, as any later day's start finds them.
    await measure(environment, { face: 'Clock02', reach: async () => {} }).catch(() => undefined)
    for (let run = 0; run < runs; run += 1) {
      for (const name of chosen) {
        loads.push(os.loadavg()[0])
        results[name].push(await measure(environment, SCENARIOS[name]))
        console.error(`run ${run + 1} ${name}: ${results[name].at(-1).total.toFixed(1)} %`)
      }
    }
  } finally {
    await service.stop()
    await environment.stop()
  }
  console.log(`binary: ${binary}; ${runs} runs of ${seconds} s after ${SETTLE_MS / 1000} s settling; load average ${format(spread(loads))} (min / median / max)`)
  console.log('CPU in % of one core, min / median / max over the runs:')
  for (const [name, samples] of Object.entries(results)) {
    const names = [...new Set(samples.flatMap((sample) => Object.keys(sample.byName)))]
    const parts = names.map((process) => `${process} ${format(spread(samples.map((sample) => sample.byName[process] ?? 0)))}`)
    console.log(`  ${name.padEnd(8)} tree ${format(spread(samples.map((sample) => sample.total)))}  (${parts.join('; ')})`)
    if (countFrames) {
      const frames = (key) => format(spread(samples.map((sample) => sample[key])))
      console.log(`           frames a second: asked for ${frames('asked')}, a canvas drawn in ${frames('drawn')}`)
    }
  }
}

await main()
