// The main window as the desktop sees it: the X server holds the program's
// bell picture as the window's own icon, which task bars and window
// switchers show; under a compositing window manager the window without a
// title bar has the system's drop shadow around it.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import fs from 'node:fs'
import path from 'node:path'
import { promisify } from 'node:util'
import { describe, test } from 'node:test'

import { startDesktopService, topLevelWindows } from './lib/harness.mjs'
import { programSession } from './lib/session.mjs'
import { cardinals, selectionOwner, windowTree } from './lib/x11.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 60_000
const ICON_SIZE = 128
// The picture compiled into the program, as committed beside the bundle icons.
const ICON_RGBA = path.resolve(import.meta.dirname, '../../icons/window-icon.rgba')

// Every image of the window's _NET_WM_ICON: width, height, then one ARGB
// cardinal per pixel, rows from the top.
async function windowIcons(environment, id) {
  const values = await cardinals(environment, id, '_NET_WM_ICON')
  const icons = []
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = values.slice(at, at + 2)
    icons.push({ width, height, pixels: values.slice(at + 2, at + 2 + width * height) })
    at += 2 + width * height
  }
  return icons
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Polls `check` until it answers a value that is not `{ seen }`; the last
// error or `seen` goes into the timeout's message, to tell what stood instead.
async function waitFor(what, check, { timeout = 15_000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value && !('seen' in value)) return value
      last = value?.seen
    } catch (error) {
      last = error.message
    }
    await sleep(interval)
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen: ${JSON.stringify(last)}`)
}

// What the window manager shows of itself on the root window: whether it
// composites the screen, has put up its check window, and lists
// _GTK_FRAME_EXTENTS among what it supports. Xfwm takes the compositing
// selection before it sets the other two.
async function managerState(environment) {
  const { stdout } = await execFileAsync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK', '_NET_SUPPORTED'], { env: environment.env })
  return {
    compositing: (await selectionOwner(environment, '_NET_WM_CM_S0')) !== 0,
    checkWindow: /_NET_SUPPORTING_WM_CHECK\(WINDOW\)/.test(stdout),
    frameExtents: /\b_GTK_FRAME_EXTENTS\b/.test(stdout),
  }
}

async function mainWindow(environment) {
  return waitFor('a top-level window titled "Tavrel Zil"', async () =>
    (await topLevelWindows(environment)).find(({ name }) => name === 'Tavrel Zil'),
  )
}

async function windowInfo(environment, id) {
  const { stdout } = await execFileAsync('xwininfo', ['-id', id], { env: environment.env })
  return { width: Number(/Width: (\d+)/.exec(stdout)[1]), height: Number(/Height: (\d+)/.exec(stdout)[1]) }
}

describe('main window', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession()

  test('the X window carries the bell picture as its icon', { timeout: TIMEOUT }, async () => {
    const { environment } = session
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

describe('main window under a compositing window manager', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession({
    prepare: async (environment, { defer }) => {
      // Xfwm's compositor, as an Xfce desktop runs it.
      const manager = startDesktopService(environment, 'xfwm4', ['--compositor=on'])
      defer(() => manager.stop())
      // The toolkit asks as the window is made whether the screen is
      // composited and whether the window manager reads _GTK_FRAME_EXTENTS,
      // and keeps the answer: a window made while the manager has taken the
      // compositing selection but not yet listed what it supports goes without
      // the property. So the program starts once the manager shows all of
      // it, as a desktop session starts its programs after its manager.
      await waitFor(
        'the window manager to composite the screen and list _GTK_FRAME_EXTENTS among what it supports',
        async () => {
          if (!manager.running) throw new Error(`xfwm4 ended: ${manager.stderr}`)
          const state = await managerState(environment)
          return (state.compositing && state.checkWindow && state.frameExtents && state) || { seen: state }
        },
        { timeout: 20_000 },
      )
    },
  })

  test('the window has the drop shadow around the page and no title bar', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    // The program's own window, not the frame the window manager puts
    // around it: the one that holds the toolkit's frame extents.
    const main = await waitFor('the window with its frame extents', async () => {
      const seen = []
      for (const window of (await windowTree(environment)).filter(({ name }) => name === 'Tavrel Zil')) {
        const extents = await cardinals(environment, window.id, '_GTK_FRAME_EXTENTS')
        if (extents.length === 4) return { ...window, extents }
        seen.push({ id: window.id, extents })
      }
      return { seen: { windows: seen, manager: await managerState(environment) } }
    })
    const [left, right, top, bottom] = main.extents
    // The shadow lies on every side of the page.
    for (const side of [left, right, top, bottom]) assert.ok(side > 0, `frame extents ${main.extents}`)

    // The X window is the page plus the shadow: no title bar, no border.
    const page = await program.execute('return { width: innerWidth, height: innerHeight }')
    assert.deepEqual(page, { width: 1280, height: 800 })
    const geometry = await waitFor('the window at its size', async () => {
      const info = await windowInfo(environment, main.id)
      return info.width === 1280 + left + right ? info : { seen: info }
    })
    assert.equal(geometry.height, 800 + top + bottom)
    const hints = await cardinals(environment, main.id, '_MOTIF_WM_HINTS')
    assert.equal(hints[2], 0, `the window asks for no system decorations: ${hints}`)
    assert.doesNotMatch(program.output().stderr, /(Gtk|Gdk|GLib|GLib-GObject)-(WARNING|CRITICAL)/)
  })
})
