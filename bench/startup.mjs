#!/usr/bin/env node
// Start-up figures of the real program under a private display, bus and
// sound server:
//
//   - from the request that starts the process to the page's first paint,
//   - the time the embedded scheme takes to answer its largest asset,
//   - the size of the executable.
//
//   node bench/startup.mjs [path/to/TavrelZil] [--runs=N]
//
// How the start is measured: WebKitWebDriver starts the binary while it
// creates the session, so the clock starts just before the session request
// (the driver is already listening). The page then reports its own clock:
// performance.timeOrigin (the wall time its navigation began) plus the
// first-contentful-paint entry (falling back to first-paint). First paint in
// wall time minus the request time is the figure; it contains the process
// start, GTK and WebKit set-up, the web process launch, the load of the index
// document and its modules from the embedded scheme, and the mount. Both
// clocks are the same machine's wall clock. The first run of a fresh data
// folder includes WebKit creating its profile, so it is reported apart.

import fs from 'node:fs'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'

const args = process.argv.slice(2)
const runs = Number(args.find((arg) => arg.startsWith('--runs='))?.slice(7) ?? 5)
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(0)} ms`

async function firstPaint(program) {
  const answer = await program.executeAsync(`
    const done = arguments[arguments.length - 1]
    const report = () => {
      const entries = performance.getEntriesByType('paint')
      const paint = entries.find((e) => e.name === 'first-contentful-paint') ?? entries.find((e) => e.name === 'first-paint')
      if (!paint) return false
      done({ name: paint.name, wall: performance.timeOrigin + paint.startTime, sinceNavigation: paint.startTime })
      return true
    }
    if (!report()) {
      new PerformanceObserver(() => report()).observe({ type: 'paint', buffered: true })
    }`)
  return answer
}

async function largestAsset(program) {
  return program.executeAsync(`
    const done = arguments[arguments.length - 1]
    ;(async () => {
      // The largest asset the page names or loaded, by its decoded size.
      // Loads from the shell's scheme are not always listed as resource
      // entries, so the document's own scripts and links count as well.
      const named = [...document.querySelectorAll('script[src], link[href]')].map((e) => e.src || e.href)
      const loaded = performance.getEntriesByType('resource').map((e) => e.name)
      const candidates = [...new Set([location.origin + '/index.html', ...named, ...loaded])]
        .filter((url) => url.startsWith(location.origin + '/'))
      let largest = { url: '', bytes: 0 }
      for (const url of candidates) {
        const body = await (await fetch(url, { cache: 'no-store' })).arrayBuffer()
        if (body.byteLength > largest.bytes) largest = { url, bytes: body.byteLength }
      }
      const times = []
      for (let i = 0; i < 5; i++) {
        const start = performance.now()
        const body = await (await fetch(largest.url, { cache: 'no-store' })).arrayBuffer()
        times.push(performance.now() - start)
        if (body.byteLength !== largest.bytes) throw new Error('the size changed between requests')
      }
      done({ ...largest, times })
    })().catch((error) => done({ error: String(error) }))`)
}

async function main() {
  const environment = await startEnvironment()
  const starts = []
  let asset
  try {
    for (let run = 0; run < runs + 1; run++) {
      const program = await startProgram(environment, { binary })
      try {
        await program.setScriptTimeout(60_000)
        const paint = await firstPaint(program)
        starts.push({
          toFirstPaint: paint.wall - program.processStart,
          toSession: program.sessionReady - program.processStart,
          navigationToPaint: paint.sinceNavigation,
          paint: paint.name,
        })
        if (run === runs) {
          await program.waitForScript("document.querySelector('#app')?.children.length > 0")
          asset = await largestAsset(program)
        }
      } finally {
        await program.stop()
      }
    }
  } finally {
    await environment.stop()
  }

  const [cold, ...warm] = starts
  const size = fs.statSync(binary).size
  console.log(`binary: ${binary}`)
  console.log(`executable size: ${size} bytes (${(size / 2 ** 20).toFixed(1)} MiB)`)
  console.log(`first run (fresh data folders): ${ms(cold.toFirstPaint)} to ${cold.paint}`)
  console.log(
    `start to ${cold.paint}, median of ${warm.length}: ${ms(median(warm.map((s) => s.toFirstPaint)))} ` +
      `(runs: ${warm.map((s) => ms(s.toFirstPaint)).join(', ')})`,
  )
  console.log(`  of which navigation start to paint, median: ${ms(median(warm.map((s) => s.navigationToPaint)))}`)
  console.log(`  session ready (driver connected), median: ${ms(median(warm.map((s) => s.toSession)))}`)
  if (asset?.error) console.log(`largest asset: failed: ${asset.error}`)
  else if (asset) {
    console.log(
      `largest asset: ${asset.url} (${asset.bytes} bytes): median ${ms(median(asset.times))} per request ` +
        `(${asset.times.map((t) => t.toFixed(1)).join(', ')} ms)`,
    )
  }
}

await main()
