#!/usr/bin/env node
// Whether the program's memory stays flat through a day at rest: the home
// page shown with one face, under a private display, bus and sound server.
// Every S seconds for M minutes it samples the proportional (PSS) and
// resident (RSS) set size of each process of the program's tree (the UI
// process, the web process, the network process), and the number of
// elements in the page; at the end it prints each process's trend as a
// least-squares slope in MB per minute, over the whole run and over its
// second half, when the start's caches have been built, and the range of
// its RSS in each half: the web process's memory rises and falls with its
// garbage collections, so a leak shows as a higher range later, not as one
// high sample.
//
// PSS shares each library page among the processes that map it, so it
// moves when other programs using the same libraries start or end; on a
// shared machine RSS is the steadier figure.
//
//   node bench/memory_trend.mjs [path/to/TavrelZil] [--face=Clock01] [--minutes=M] [--every=S]
//
// Nothing here is a test: it prints figures.

import os from 'node:os'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { databasePath, programOptions, runStatement, sleep, startMakerService, writeDatabase } from '../tests/e2e/lib/fixtures.mjs'
import { memoryKb, processTree } from './lib/processes.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const face = option('face', 'Clock01')
const minutes = Number(option('minutes', 30))
const every = Number(option('every', 30))
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

const HOME_SHOWN = "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=home-clock] [data-clock]')"

/** Least-squares slope of y over x. */
function slope(points) {
  if (points.length < 2) return NaN
  const n = points.length
  const mx = points.reduce((sum, [x]) => sum + x, 0) / n
  const my = points.reduce((sum, [, y]) => sum + y, 0) / n
  const sxy = points.reduce((sum, [x, y]) => sum + (x - mx) * (y - my), 0)
  const sxx = points.reduce((sum, [x]) => sum + (x - mx) ** 2, 0)
  return sxy / sxx
}

async function main() {
  const environment = await startEnvironment()
  const service = await startMakerService({ version: '2.1.0' })
  let program
  const samples = []
  try {
    const file = databasePath(environment)
    writeDatabase(file, { settings: true })
    runStatement(file, "INSERT OR REPLACE INTO user_preferences (id, theme, selected_clock) VALUES (1, 'dark', ?)", face)
    program = await startProgram(environment, programOptions({ binary }))
    await program.waitForScript(HOME_SHOWN, { timeout: 60_000 })
    const [root] = program.programProcesses()
    if (root === undefined) throw new Error('the program is not running')
    const started = Date.now()
    console.log(`binary: ${binary}; face ${face}; a sample every ${every} s for ${minutes} min`)
    while (Date.now() - started <= minutes * 60_000) {
      const minute = (Date.now() - started) / 60_000
      const processes = {}
      for (const { pid, name } of processTree(root)) {
        const memory = memoryKb(pid)
        if (memory) processes[`${name}`] = { pss: (processes[name]?.pss ?? 0) + memory.pss, rss: (processes[name]?.rss ?? 0) + memory.rss }
      }
      const elements = await program.execute("return document.getElementsByTagName('*').length")
      samples.push({ minute, processes, elements })
      const parts = Object.entries(processes).map(([name, { pss, rss }]) => `${name} PSS ${(pss / 1024).toFixed(1)} RSS ${(rss / 1024).toFixed(1)}`)
      console.log(`${minute.toFixed(1).padStart(6)} min  ${parts.join('; ')}; ${elements} elements; load ${os.loadavg()[0].toFixed(1)}`)
      await sleep(every * 1000)
    }
  } finally {
    await program?.stop()
    await service.stop()
    await environment.stop()
  }
  const names = [...new Set(samples.flatMap((sample) => Object.keys(sample.processes)))]
  const first = samples.filter((sample) => sample.minute < minutes / 2)
  const second = samples.filter((sample) => sample.minute >= minutes / 2)
  console.log('trend in MB per minute (whole run | second half):')
  for (const name of [...names, 'tree']) {
    const series = (list, key) =>
      list.map((sample) => [
        sample.minute,
        (name === 'tree' ? Object.values(sample.processes).reduce((sum, memory) => sum + memory[key], 0) : (sample.processes[name]?.[key] ?? NaN)) / 1024,
      ])
    const figure = (key) => `${slope(series(samples, key)).toFixed(3)} | ${slope(series(second, key)).toFixed(3)}`
    const last = series(samples.slice(-1), 'pss')[0]?.[1] ?? NaN
    const range = (list) => {
      const values = series(list, 'rss').map(([, value]) => value)
      return `${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)}`
    }
    console.log(
      `  ${name.padEnd(22)} PSS ${figure('pss')}   RSS ${figure('rss')}   RSS range ${range(first)} | ${range(second)} MB   (last PSS ${last.toFixed(1)} MB)`,
    )
  }
}

await main()
