#!/usr/bin/env node
// What a page whose web process ends at every load costs the program: for
// a stretch of time every new web process of the page is killed once it has
// started, and the run prints how many processes the program started, the
// spacing of their starts, the log lines of their ends and the processor
// time that the program's own process used meanwhile.
//
//   node bench/page_restarts.mjs [path/to/TavrelZil] [--seconds=40]
//
// Under a private display, bus and sound server, as the end-to-end tests
// run the program. Nothing here is a test: it prints figures.

import fs from 'node:fs'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { programOptions, sleep } from '../tests/e2e/lib/fixtures.mjs'
import { CLOCK_TICKS, cpuSeconds, processTree } from './lib/processes.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const seconds = Number(option('seconds', 40))
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

// The processor time of a process's ended and reaped children, in seconds:
// here, the web processes that were killed.
function childrenSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
  return (Number(fields[13]) + Number(fields[14])) / CLOCK_TICKS
}

// A web process that is killed before it has told the program its id takes
// the program down inside WebKit; one with its threads started has.
function threads(pid) {
  try {
    return Number(/^Threads:\s*(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0)
  } catch {
    return 0
  }
}

const environment = await startEnvironment()
try {
  const program = await startProgram(environment, { ...programOptions(), binary })
  await program.waitForScript("document.readyState === 'complete'", { timeout: 30_000 })
  const [ui] = program.programProcesses()
  const pages = () => processTree(ui).filter(({ pid, name }) => pid !== ui && name === 'WebKitWebProces')
  const seen = new Set()
  const starts = []
  const before = cpuSeconds(ui)
  const childrenBefore = childrenSeconds(ui)
  const begin = Date.now()
  while (Date.now() - begin < seconds * 1000 && program.programProcesses().length > 0) {
    for (const { pid } of pages()) {
      if (seen.has(pid) || threads(pid) < 8) continue
      seen.add(pid)
      starts.push(Date.now() - begin)
      try {
        process.kill(pid, 'SIGKILL')
      } catch {
        // It ended by itself.
      }
    }
    await sleep(20)
  }
  const used = cpuSeconds(ui) - before
  const childrenUsed = childrenSeconds(ui) - childrenBefore
  const elapsed = (Date.now() - begin) / 1000
  const ends = program.output().stderr.split('\n').filter((line) => /Sayfanın işlemi sona erdi/.test(line))
  console.log(`${path.relative(process.cwd(), binary)}: ${starts.length} web processes started and killed in ${elapsed.toFixed(1)} s`)
  console.log(`starts at (ms): ${starts.slice(0, 12).join(', ')}${starts.length > 12 ? ', …' : ''}`)
  console.log(`the program's process used ${used.toFixed(2)} s of processor time (${((100 * used) / elapsed).toFixed(1)} % of a core)`)
  console.log(`the killed web processes used ${childrenUsed.toFixed(2)} s of processor time (${((100 * childrenUsed) / elapsed).toFixed(1)} % of a core)`)
  console.log(`${ends.length} log lines of ends, the first: ${ends.slice(0, 3).join(' | ')}`)
  console.log(`the program is ${program.programProcesses().length > 0 ? 'running' : 'gone'}`)
  await program.stop()
} finally {
  await environment.stop()
}
