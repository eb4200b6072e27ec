#!/usr/bin/env node
// How often the web view's media backend fails to load one of the
// program's own sounds, by the kind of address the audio element is given:
// a blob: URL (streamed through the web view's loader with range requests),
// a data: URL (decoded into memory whole), which the player uses for the
// embedded sounds, or a file: address (read from disk by the backend's own
// file source), which it uses for local files. Each
// round loads the sound into a new muted element, plays it for 300 ms and
// lets it go, as the player does with each bell and track. A round whose
// page call gets no answer is a page that hung; the run stops there.
//
//   node bench/media_sources.mjs [path/to/TavrelZil] [--kind=blob|data|file] [--rounds=N] [--sound=ceremony.mp3]
//                                [--minutes=N]
//
// --minutes=N plays, instead of the built-in sound, an N-minute MP3 of noise
// written for the run (file: only; blob: and data: would load it whole).
//
// Under a private display, bus and sound server, as the end-to-end tests
// run the program. Nothing here is a test: it prints figures.

import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

import { binaryPath, startEnvironment, startProgram } from '../tests/e2e/lib/harness.mjs'
import { SOUNDS_DIR, programOptions, runInPage, writeNoiseMp3 } from '../tests/e2e/lib/fixtures.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => args.find((arg) => arg.startsWith(`--${name}=`))?.split('=')[1] ?? fallback
const kind = option('kind', 'data')
const rounds = Number(option('rounds', 40))
const sound = option('sound', 'ceremony.mp3')
const minutes = Number(option('minutes', 0))
const binaryArg = args.find((arg) => !arg.startsWith('--'))
const binary = binaryArg ? path.resolve(binaryArg) : binaryPath()
if (!['blob', 'data', 'file'].includes(kind)) throw new Error(`--kind is blob, data or file, not ${kind}`)
if (minutes > 0 && kind !== 'file') throw new Error('--minutes needs --kind=file')

let soundFile = path.join(SOUNDS_DIR, sound)
let scratch = null
if (minutes > 0) {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-media-'))
  soundFile = path.join(scratch, `${minutes} dk.mp3`)
  writeNoiseMp3(soundFile, minutes)
}
const fileUrl = `file://${soundFile.split('/').map(encodeURIComponent).join('/')}`

const ROUND = `
  const [kind, sound, fileUrl] = args
  if (kind !== 'file') window.__tzBenchSound ??= await (await fetch('/sounds/' + sound)).blob()
  const bytes = window.__tzBenchSound
  const url = kind === 'file'
    ? fileUrl
    : kind === 'blob'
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
      const { loaded, moved } = await runInPage(program, ROUND, kind, sound, fileUrl)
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
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true })
}
const what = minutes > 0 ? `a ${minutes}-minute track` : sound
console.log(`${kind}: URLs of ${what}, ${rounds} rounds: ${JSON.stringify(counts)}`)
