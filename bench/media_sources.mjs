#!/usr/bin/env node
// How often the web view's media backend fails to load one of the
// program's own sounds, by the kind of address the audio element is given:
// a blob: URL (streamed through the web view's loader with range requests)
// or a data: URL (decoded into memory whole), which the player uses. Each
// round loads the sound into a new muted element, plays it for 300 ms and
// lets it go, as the player does with each bell and track. A round whose
// page call gets no answer is a page that hung; the run stops there.
//
//   node bench/media_sources.mjs [path/to/TavrelZil] [--kind=blob|data] [--rounds=N] [--sound=ceremony.mp3]
//
// Under a private display, bus and sound server, as the end-to-end tests
// run the program. Nothing here is a test: it prints figures.

import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { programOptions, runInPage } from '../tests/e2e/lib/fixtures.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const kind = option('kind', 'data')
const rounds = Number(option('rounds', 40))
const sound = option('sound', 'ceremony.mp3')
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()
if (!['blob', 'data'].includes(kind)) throw new Error(`--kind is blob or data, not ${kind}`)

const ROUND = `
  const [kind, sound] = args
  window.__tzBenchSound ??= await (await fetch('/sounds/' + sound)).blob()
  const bytes = window.__tzBenchSound
  const url = kind === 'blob'
    ? URL.createObjectURL(bytes)
    : await new Promise((resolve) => { const reader = new FileReader(); reader.onload = () => resolve(reader.result); reader.readAsDataURL(bytes) })
  const audio = new Audio()
  audio.muted = true
  const loaded = await new Promise((resolve) => {
    audio.addEventListener('loadedmetadata', () => resolve('loaded'), { once: true })
    audio.addEventListener('error', () => resolve('failed'), { once: true })
    setTimeout(() => resolve('no answer'), 8000)
    audio.src = url
    audio.load()
  })
  let moved = false
  if (loaded === 'loaded') {
    await audio.play().catch(() => {})
    await new Promise((resolve) => setTimeout(resolve, 300))
    moved = audio.currentTime > 0
  }
  audio.pause()
  audio.removeAttribute('src')
  audio.load()
  if (kind === 'blob') URL.revokeObjectURL(url)
  return { loaded, moved }
`

const environment = await startEnvironment()
const counts = { loaded: 0, played: 0, failed: 0, 'no answer': 0, hung: 0 }
try {
  const program = await startProgram(environment, { ...programOptions(), binary })
  // The program's first screen needs no service: the sound is read from
  // the program's own origin.
  await program.waitForScript("document.readyState === 'complete'", { timeout: 30_000 })
  for (let round = 0; round < rounds; round++) {
    try {
      const { loaded, moved } = await runInPage(program, ROUND, kind, sound)
      counts[loaded] += 1
      if (moved) counts.played += 1
    } catch (error) {
      if (error.message.startsWith('page script failed')) throw error
      counts.hung += 1
      console.log(`round ${round + 1}: the page gave no answer (${error.message.slice(-80)})`)
      // The window's own account of the page: a restart, or a process that ended.
      const lines = program.output().stderr.split('\n').filter((line) => /Sayfa|WebProcess|crash/i.test(line))
      if (lines.length > 0) console.log(lines.join('\n'))
      break
    }
  }
  await program.stop()
} finally {
  await environment.stop()
}
console.log(`${kind}: URLs of ${sound}, ${rounds} rounds: ${JSON.stringify(counts)}`)
