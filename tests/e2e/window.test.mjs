// The main window as the desktop sees it: the X server holds the program's
// bell picture as the window's own icon, which task bars and window
// switchers show.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { promisify } from 'node:util'
import { after, before, describe, test } from 'node:test'

import { startEnvironment, startProgram, topLevelWindows } from './lib/harness.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 60_000
const ICON_SIZE = 128
// The picture compiled into the program, as committed beside the bundle icons.
const ICON_RGBA = path.resolve(import.meta.dirname, '../../icons/window-icon.rgba')

// Every image of the window's _NET_WM_ICON: width, height, then one ARGB
// cardinal per pixel, rows from the top.
async function windowIcons(environment, id) {
  const { stdout } = await execFileAsync('xprop', ['-id', id, '-f', '_NET_WM_ICON', '32c', ' $0+', '_NET_WM_ICON'], {
    env: environment.env,
    maxBuffer: 64 * 1024 * 1024,
  })
  if (/not found/.test(stdout)) return []
  const values = stdout.replace(/^[^)]*\)/, '').split(',').map((field) => Number(field.trim()))
  const icons = []
  for (let at = 0; at + 2 <= values.length; ) {
    const [width, height] = values.slice(at, at + 2)
    icons.push({ width, height, pixels: values.slice(at + 2, at + 2 + width * height) })
    at += 2 + width * height
  }
  return icons
}

async function mainWindow(environment) {
  const deadline = Date.now() + 15_000
  while (Date.now() < deadline) {
    const main = (await topLevelWindows(environment)).find(({ name }) => name === 'Tavrel Zil')
    if (main) return main
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  throw new Error('no top-level window titled "Tavrel Zil"')
}

describe('main window', { timeout: 2 * TIMEOUT }, () => {
  let environment
  let program

  before(async () => {
    environment = await startEnvironment()
    program = await startProgram(environment)
  })

  after(async () => {
    await program?.stop()
    await environment?.stop()
  })

  test('the X window carries the bell picture as its icon', { timeout: TIMEOUT }, async () => {
    const main = await mainWindow(environment)
    const icons = await windowIcons(environment, main.id)
    const icon = icons.find(({ width, height }) => width === ICON_SIZE && height === ICON_SIZE)
    assert.ok(icon, `a ${ICON_SIZE} x ${ICON_SIZE} image among ${JSON.stringify(icons.map(({ width, height }) => [width, height]))}`)

    const rgba = fs.readFileSync(ICON_RGBA)
    assert.equal(rgba.length, ICON_SIZE * ICON_SIZE * 4)
    const expected = []
    for (let i = 0; i < rgba.length; i += 4) {
      expected.push(((rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]) >>> 0)
    }
    const differing = icon.pixels.findIndex((pixel, index) => pixel !== expected[index])
    assert.equal(differing, -1, `pixel ${differing} is ${icon.pixels[differing]?.toString(16)}, not ${expected[differing]?.toString(16)}`)
    // The corners are see-through and the middle is not: the picture is the bell, not a blank.
    assert.equal(icon.pixels[0] >>> 24, 0)
    assert.equal(icon.pixels[(ICON_SIZE / 2) * ICON_SIZE + ICON_SIZE / 2] >>> 24, 255)
  })
})
