// The tray icon on a desktop whose panel hosts no StatusNotifierItem: the
// program's icon sits in the classic system tray (trayer, an XEmbed tray),
// answers its clicks and menu there, gives way to the StatusNotifierItem
// when a watcher appears on the bus, and comes back when the watcher goes.

import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { describe, test } from 'node:test'

import { startStatusNotifierWatcher } from './lib/dbus.mjs'
import { invokeInPage, sleep, waitForChannel } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { startDesktopService } from './lib/harness.mjs'
import { cardinals, selectionOwner, windowTree } from './lib/x11.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 60_000

async function waitFor(what, check, { timeout = 15_000, interval = 100 } = {}) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    try {
      const value = await check()
      if (value) return value
    } catch (error) {
      last = error
    }
    await sleep(interval)
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`)
}

const INSTALL_RESUMED_LISTENER = `
  const done = arguments[arguments.length - 1]
  window.__tzResumed = []
  const id = window.__TZ_IPC__.registerCallback((message) => window.__tzResumed.push(message && message.event))
  window.__TZ_IPC__.invoke('plugin:event|listen', { event: 'app-resumed', handler: id })
    .then(() => done({ id }), (error) => done({ error: String(error) }))`

async function mapState(environment, id) {
  const { stdout } = await execFileAsync('xwininfo', ['-id', id], { env: environment.env })
  return /Map State: (\w+)/.exec(stdout)?.[1]
}

describe('tray icon without a StatusNotifierItem host', { timeout: 5 * TIMEOUT }, () => {
  let tray
  let watcher

  const window = (command) => invokeInPage(session.program, `plugin:window|${command}`, {})
  const resumed = () => session.program.execute('return window.__tzResumed.length')
  const xdotool = (...args) => execFileAsync('xdotool', args, { env: session.environment.env })

  // The program's icon window shown inside the tray's panel, or undefined.
  async function embeddedIcon() {
    const { environment } = session
    const tree = await windowTree(environment)
    const byId = new Map(tree.map((entry) => [entry.id, entry]))
    for (const entry of tree.filter(({ name }) => name === 'RirizeZori')) {
      let top = entry
      while (top.parent && byId.has(top.parent)) top = byId.get(top.parent)
      if (top === entry) continue
      const [owner] = await cardinals(environment, top.id, '_NET_WM_PID')
      if (owner === tray.child.pid && (await mapState(environment, entry.id)) === 'IsViewable') return entry
    }
    return undefined
  }

  async function hideWindow() {
    await window('close')
    await waitFor('the window to hide', async () => (await window('is_visible')) === false)
  }

  const session = programSession({
    prepare: async (environment, { defer }) => {
      tray = startDesktopService(environment, 'trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32'])
      defer(() => tray.stop())
      await waitFor('the system tray', async () => {
        if (!tray.running) throw new Error(`trayer ended: ${tray.stderr}`)
        return (await selectionOwner(environment, '_NET_SYSTEM_TRAY_S0')) !== 0
      })
    },
    ready: async (program) => {
      await waitForChannel(program)
      const listening = await program.executeAsync(INSTALL_RESUMED_LISTENER)
      assert.equal(listening.error, undefined, listening.error)
    },
  })

  test(
    'the icon "RirizeZori" is embedded in the system tray, and its left click shows the hidden window',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program } = session
      const icon = await waitFor('the icon in the tray', embeddedIcon)
      const [iconPid] = await cardinals(environment, icon.id, '_NET_WM_PID')
      assert.ok(program.programProcesses().includes(iconPid), `the icon belongs to the program (pid ${iconPid})`)

      await hideWindow()
      const before = await resumed()
      await xdotool('mousemove', '--sync', '--window', icon.id, '8', '8')
      await xdotool('click', '1')
      await waitFor('the window to be shown and focused', async () => (await window('is_visible')) && (await window('is_focused')))
      await waitFor('"app-resumed" in the page', async () => (await resumed()) > before)
    },
  )

  test('the right button opens the menu, whose "Aç" shows the hidden window', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const icon = await waitFor('the icon in the tray', embeddedIcon)
    await hideWindow()
    const pid = String(program.programProcesses()[0])
    const visibleWindows = async () => {
      const found = await xdotool('search', '--onlyvisible', '--pid', pid, '.*').catch(() => ({ stdout: '' }))
      return found.stdout.split('\n').filter(Boolean)
    }
    const shown = await visibleWindows()

    await xdotool('mousemove', '--sync', '--window', icon.id, '8', '8')
    await xdotool('click', '3')
    // The menu is a window of the program's own that the click mapped.
    await waitFor('the menu', async () => (await visibleWindows()).some((id) => !shown.includes(id)))
    assert.equal(await window('is_visible'), false, 'the right button alone does not show the window')

    // "Aç" is the menu's first item.
    await xdotool('key', 'Down', 'Return')
    await waitFor('the window to be shown', async () => (await window('is_visible')) === true)
  })

  test(
    'a watcher with a host takes the icon over, and the tray has it again when the host or the watcher goes',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program } = session
      await waitFor('the icon in the tray', embeddedIcon)
      // A watcher whose host has not started yet shows nothing.
      watcher = await startStatusNotifierWatcher(environment.env.DBUS_SESSION_BUS_ADDRESS, { host: false })
      session.defer(() => watcher?.stop())
      await waitFor('the item to register', () => watcher.registrations.length === 1)
      assert.match(watcher.registrations[0].service, /^org\.kde\.StatusNotifierItem-\d+-\d+$/)
      assert.ok(await embeddedIcon(), 'the icon stays in the tray while no host shows the item')

      watcher.setHost(true)
      await waitFor('the icon to leave the tray', async () => (await embeddedIcon()) === undefined)
      watcher.setHost(false)
      await waitFor('the icon back in the tray', embeddedIcon)
      watcher.setHost(true)
      await waitFor('the icon to leave the tray again', async () => (await embeddedIcon()) === undefined)

      watcher.stop()
      watcher = undefined
      await waitFor('the icon back in the tray', embeddedIcon)
      assert.doesNotMatch(program.output().stderr, /(Gtk|Gdk|GLib|GLib-GObject)-(WARNING|CRITICAL)/)
    },
  )
})
