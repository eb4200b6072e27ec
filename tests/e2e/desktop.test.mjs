// The program on the desktop, seen from outside: its notification-area icon
// and menu over the session bus, with the test as the desktop's
// StatusNotifierWatcher and host; closing the window only hides it; the icon
// and a second start bring it back; "Kapat" ends the program.

import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { describe, test } from 'node:test'

import { BusConnection, startStatusNotifierWatcher } from './lib/dbus.mjs'
import {
  INSTALL_BELL_LISTENER,
  clockMinute,
  databasePath,
  invokeInPage,
  runStatement,
  sleep,
  usableMinute,
  waitForChannel,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { binaryPath, topLevelWindows } from './lib/harness.mjs'

const TIMEOUT = 60_000
const ITEM = 'org.kde.StatusNotifierItem'
const MENU = 'com.canonical.dbusmenu'
const POWER_LINE = '[Power] Sistem enerji ayarı varsayılana döndü.'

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

// Page script: collects every "app-resumed" delivery into
// window.__tzResumed and resolves once subscribed.
const INSTALL_RESUMED_LISTENER = `
  const done = arguments[arguments.length - 1]
  window.__tzResumed = []
  const id = window.__TZ_IPC__.registerCallback((message) => {
    window.__tzResumed.push({ at: Date.now(), event: message && message.event, payload: message && message.payload })
  })
  window.__TZ_IPC__.invoke('plugin:event|listen', { event: 'app-resumed', handler: id })
    .then(() => done({ id }), (error) => done({ error: String(error) }))`

// A started program outside WebDriver, whose exit code the test sees.
function startDirectly(environment, { args = [], env = {} } = {}) {
  const child = spawn(binaryPath(), args, {
    env: { ...environment.env, ...env },
    cwd: environment.folders.work,
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const run = { child, stdout: '', stderr: '' }
  child.stdout.setEncoding('utf8').on('data', (text) => (run.stdout += text))
  child.stderr.setEncoding('utf8').on('data', (text) => (run.stderr += text))
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })))
  return run
}

async function exitOf(run, timeout = 20_000) {
  const ended = await Promise.race([run.exited, sleep(timeout).then(() => null)])
  if (!ended) {
    run.child.kill('SIGKILL')
    throw new Error(`the program did not end\n--- stdout ---\n${run.stdout}\n--- stderr ---\n${run.stderr}`)
  }
  return ended
}

// What a window manager does when it minimises a window: the window is
// unmapped by someone other than the program, which the toolkit reads as
// iconified. The display has no window manager, so the test sends the one
// UnmapWindow request of the X protocol itself, then GetInputFocus, whose
// reply says the unmap was done. Perl (always on Debian) speaks to the
// server's abstract socket, which Node's own sockets cannot reach.
const UNMAP_SCRIPT = String.raw`
  use strict; use Socket;
  my ($display, $window) = @ARGV;
  socket(my $x, AF_UNIX, SOCK_STREAM, 0) or die "socket: $!\n";
  connect($x, pack_sockaddr_un("\0/tmp/.X11-unix/X$display")) or die "connect: $!\n";
  binmode $x;
  sub take { my ($count) = @_; my $data = '';
    while (length($data) < $count) { sysread($x, $data, $count - length($data), length($data)) or die "the X server hung up\n" }
    return $data }
  syswrite($x, pack("a1 x S S S S x2", "l", 11, 0, 0, 0));
  my $head = take(8);
  take(unpack("x6 S", $head) * 4);
  die "the X server refused the connection\n" unless unpack("C", $head) == 1;
  syswrite($x, pack("C x S L C x S", 10, 2, hex($window), 43, 1));
  die "the X server refused UnmapWindow\n" if unpack("C", take(32)) == 0;
`

function unmapFromOutside(environment, windowId) {
  const display = environment.display.replace(/^:/, '').split('.')[0]
  return new Promise((resolve, reject) => {
    execFile('perl', ['-e', UNMAP_SCRIPT, display, windowId], { env: environment.env, timeout: 10_000 }, (error, stdout, stderr) =>
      error ? reject(new Error(`unmapping ${windowId} failed: ${stderr || error.message}`)) : resolve(),
    )
  })
}

describe('desktop', { timeout: 8 * TIMEOUT }, () => {
  let watcher
  let desktop
  let item
  let kapat

  const callItem = (member, signature = '', body = [], path = '/StatusNotifierItem', iface = ITEM) =>
    desktop.call({ destination: item, path, interface: iface, member, signature, body })
  const itemProperty = async (name) =>
    (await callItem('Get', 'ss', [ITEM, name], '/StatusNotifierItem', 'org.freedesktop.DBus.Properties'))[0][1]
  const menuLayout = async () => (await callItem('GetLayout', 'iias', [0, -1, []], '/MenuBar', MENU))[1]
  const window = (command) => invokeInPage(session.program, `plugin:window|${command}`, {})
  const itemNames = async () => (await desktop.listNames()).filter((name) => name.startsWith(`${ITEM}-`))
  const resumed = () => session.program.execute('return window.__tzResumed.length')

  const session = programSession({
    prepare: async (environment, { defer }) => {
      // The tables exist from the start; the bell of the hidden-window test is
      // added while the program runs.
      writeDatabase(databasePath(environment), {
        bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 65, duration: 7, active: 1 }],
      })
      // The desktop's notification area is there before the program.
      watcher = await startStatusNotifierWatcher(environment.env.DBUS_SESSION_BUS_ADDRESS)
      defer(() => watcher.stop())
      desktop = await BusConnection.connect(environment.env.DBUS_SESSION_BUS_ADDRESS)
      defer(() => desktop.close())
    },
    ready: async (program) => {
      await waitForChannel(program)
      const listening = await program.executeAsync(INSTALL_RESUMED_LISTENER)
      assert.equal(listening.error, undefined, listening.error)
    },
  })

  test('the icon registers with the watcher, reads "RirizeZori" and carries "Aç" above "Kapat"', { timeout: TIMEOUT }, async () => {
    await waitFor('the icon to register', () => watcher.registrations.length === 1)
    const [registration] = watcher.registrations
    item = registration.service
    assert.match(item, /^org\.kde\.StatusNotifierItem-\d+-\d+$/)

    const [, , title] = await itemProperty('ToolTip')
    assert.equal(title, 'RirizeZori')
    // A left click activates; the menu opens on the secondary button only.
    assert.equal(await itemProperty('ItemIsMenu'), false)
    assert.equal(await itemProperty('Menu'), '/MenuBar')
    const pixmaps = await itemProperty('IconPixmap')
    assert.equal(pixmaps.length, 1)
    const [width, height, argb] = pixmaps[0]
    assert.deepEqual([width, height, argb.length], [128, 128, 128 * 128 * 4])
    assert.ok(
      argb.some((byte) => byte !== 0),
      'the icon is not blank',
    )

    const [, , children] = await menuLayout()
    const entries = children.map(([, [id, properties]]) => ({
      id,
      label: properties.get('label')?.[1],
      enabled: properties.get('enabled')?.[1] ?? true,
      shortcut: properties.has('shortcut'),
    }))
    assert.deepEqual(
      entries.map(({ label, enabled, shortcut }) => ({ label, enabled, shortcut })),
      [
        { label: 'Aç', enabled: true, shortcut: false },
        { label: 'Kapat', enabled: true, shortcut: false },
      ],
    )
    kapat = entries[1].id
  })

  test('closing the window hides it while the scheduler still announces a bell', { timeout: 2 * TIMEOUT }, async () => {
    const { environment, program } = session
    assert.ok(item, 'the icon registered')
    await window('close')
    await waitFor('the window to hide', async () => (await window('is_visible')) === false)
    const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
    assert.equal(listening.error, undefined, listening.error)

    // A bell in the running minute: the refresh loads it and the
    // scheduler's next pass announces it.
    const minute = await usableMinute(20_000)
    runStatement(
      databasePath(environment),
      "INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast) VALUES (?, 1, 1, ?, '', '', 0)",
      minute.day,
      minute.text,
    )
    await invokeInPage(program, 'refresh_schedule', {})
    const line = `[Scheduler] Zil tetikleniyor: entry - ${minute.text} (Gün: ${minute.day})`
    await waitFor(`"${line}"`, () => program.output().stdout.includes(line), { timeout: 10_000 })
    const bells = await waitFor('the bell in the page', async () => {
      const delivered = await program.execute('return window.__tzBells')
      return delivered.length > 0 && delivered
    })
    assert.equal(bells[0].event, 'trigger-bell')
    assert.equal(clockMinute(bells[0].at).start, minute.start)

    // Still hidden, still running, the icon still there.
    assert.equal(await window('is_visible'), false)
    assert.equal(program.programProcesses().length > 0, true)
    assert.deepEqual(await itemNames(), [item])
  })

  test('Activate on the hidden window shows and focuses it, and the page hears "app-resumed"', { timeout: TIMEOUT }, async () => {
    const { program } = session
    assert.ok(item, 'the icon registered')
    if ((await window('is_visible')) !== false) {
      await window('close')
      await waitFor('the window to hide', async () => (await window('is_visible')) === false)
    }
    const before = await resumed()

    await callItem('Activate', 'ii', [0, 0])
    await waitFor('the window to be shown and focused', async () => (await window('is_visible')) && (await window('is_focused')))
    await waitFor('"app-resumed" in the page', async () => (await resumed()) > before)
    // Each focus gain is one delivery; without a window manager the X
    // server may hand the focus over twice in a row (pointer, then
    // explicit), which is two gains.
    const delivered = (await program.execute('return window.__tzResumed')).slice(before)
    for (const { event, payload } of delivered) assert.deepEqual({ event, payload }, { event: 'app-resumed', payload: null })
    assert.ok(delivered.length <= 2, JSON.stringify(delivered))
  })

  test('a second start while the window is minimised exits 0, adds no icon and brings the window back', { timeout: TIMEOUT }, async () => {
    const { environment } = session
    assert.ok(item, 'the icon registered')
    const [main] = (await topLevelWindows(environment)).filter(({ name }) => name === 'Tavrel Zil')
    assert.ok(main, 'the program has its window on the display')
    if (!(await window('is_focused'))) await window('set_focus')
    await unmapFromOutside(environment, main.id)
    await waitFor('the window to be minimised', async () => (await window('is_minimized')) === true)
    assert.equal(await window('is_focused'), false)
    const before = await resumed()

    const second = startDirectly(environment)
    const { code, signal } = await exitOf(second)
    assert.deepEqual({ code, signal }, { code: 0, signal: null }, second.stderr)
    // It handed over before its start-up hook: no power request, no icon.
    assert.doesNotMatch(second.stdout, /\[Power\]/)

    await waitFor(
      'the window to be back, un-minimised and focused',
      async () => (await window('is_minimized')) === false && (await window('is_visible')) && (await window('is_focused')),
    )
    await waitFor('"app-resumed" in the page', async () => (await resumed()) > before)
    assert.equal(watcher.registrations.length, 1)
    assert.deepEqual(await itemNames(), [item])
  })

  test('"Kapat" in the menu ends the program with code 0 after the power line', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    assert.ok(kapat, 'the menu was read')
    // This start is the test's own, so its exit code is seen.
    await program.stop()
    session.program = undefined
    await waitFor('the first program to leave the bus', async () => (await itemNames()).length === 0)

    const run = startDirectly(environment)
    try {
      await waitFor('the icon of the new start', () => watcher.registrations.length === 2, { timeout: 20_000 })
      item = watcher.registrations[1].service
      const [, , children] = await menuLayout()
      const entry = children
        .map(([, [id, properties]]) => ({ id, label: properties.get('label')?.[1] }))
        .find(({ label }) => label === 'Kapat')
      assert.ok(entry, 'the menu holds "Kapat"')

      await callItem('Event', 'isvu', [entry.id, 'clicked', ['s', ''], 0], '/MenuBar', MENU).catch(() => {
        // The program may end before its answer leaves.
      })
      const { code, signal } = await exitOf(run)
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, run.stderr)
      const lines = run.stdout.split('\n').map((line) => line.trimEnd())
      assert.equal(lines.filter((line) => line === POWER_LINE).length, 1, run.stdout)
    } finally {
      run.child.kill('SIGKILL')
    }
  })

  test('without a session bus the program still starts, opens its window and says so', { timeout: TIMEOUT }, async () => {
    const { environment } = session
    const run = startDirectly(environment, { env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${environment.root}/no-bus` } })
    try {
      await waitFor('the scheduler to start', () => run.stdout.includes("[Scheduler] Arka plan thread'i başlatıldı."), { timeout: 20_000 })
      await waitFor('the window', async () => (await topLevelWindows(environment)).some(({ name }) => name === 'Tavrel Zil'))
      assert.match(run.stderr, /Oturum veri yolu yok, tek örnek koruması kapalı/)
      // The classic system tray still can show the icon.
      assert.match(run.stderr, /Oturum veri yolu yok, bildirim alanı simgesi yalnız sistem tepsisinde gösterilebilir/)
      assert.equal(run.child.exitCode, null, 'still running')
    } finally {
      run.child.kill('SIGKILL')
      await run.exited
    }
  })
})
