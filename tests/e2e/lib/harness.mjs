// Starts the real program the way a school PC runs it, but sealed off from
// the machine it runs on: its own X display, session bus, sound server with
// a null sink and data folders, all in one temporary folder that is removed
// at the end. The program is driven through WebKitWebDriver, which starts
// the binary itself.
//
//   const environment = await startEnvironment()
//   const program = await startProgram(environment)
//   await program.execute('return location.origin')
//   await program.stop()          // the data folders stay
//   const again = await startProgram(environment)
//   ...
//   await environment.stop()      // everything ends, the folder goes

import { spawn, execFile } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const execFileAsync = promisify(execFile)

export const WEBDRIVER = process.env.TZ_WEBDRIVER ?? '/usr/bin/WebKitWebDriver'

// The binary under test: TZ_BINARY, or the newest build folder's program.
export function binaryPath() {
  if (process.env.TZ_BINARY) return path.resolve(process.env.TZ_BINARY)
  const root = path.resolve(import.meta.dirname, '../../..')
  const candidates = fs
    .readdirSync(root)
    .filter((name) => name === 'build' || name.startsWith('build-'))
    .flatMap((name) => [path.join(root, name, 'TavrelZil'), path.join(root, name, 'src/app/TavrelZil')])
    .filter((file) => fs.existsSync(file))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs)
  if (candidates.length === 0) throw new Error('no TavrelZil binary found; set TZ_BINARY')
  return candidates[0]
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Polls `check` until it answers a true value; the timeout's message names
// the last answer and the last error, what stood instead.
async function waitFor(what, check, { timeout = 15000, interval = 50 } = {}) {
  const deadline = Date.now() + timeout
  let last
  let lastError
  while (Date.now() < deadline) {
    try {
      last = await check()
      if (last) return last
    } catch (error) {
      lastError = error
    }
    await sleep(interval)
  }
  throw new Error(
    `timed out after ${timeout} ms waiting for ${what}; last answer: ${JSON.stringify(last)}${lastError ? `; last error: ${lastError.message}` : ''}`,
  )
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

// Every service still running and every temporary folder still present.
// The services run detached in groups of their own, so they would outlive
// this process if it were killed or ended without its after() hooks; the
// handlers below end them and remove the folders whatever way it ends.
const liveServices = new Set()
const liveFolders = new Set()

function cleanUpNow() {
  for (const service of liveServices) service.signal('SIGKILL')
  liveServices.clear()
  for (const folder of liveFolders) fs.rmSync(folder, { recursive: true, force: true })
  liveFolders.clear()
}

process.on('exit', cleanUpNow)
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    cleanUpNow()
    process.kill(process.pid, signal)
  })
}

// A started helper process with its output kept. Each runs in a process
// group of its own, so stopping it also ends what it started (the driver
// starts the program, the program its web processes) and nothing else.
class Service {
  constructor(name, command, args, { env, cwd, extraStdio = [] } = {}) {
    this.name = name
    this.stdout = ''
    this.stderr = ''
    this.child = spawn(command, args, {
      env,
      cwd,
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe', ...extraStdio],
    })
    liveServices.add(this)
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => resolve({ code, signal }))
      this.child.on('error', (error) => {
        this.stderr += `${name}: ${error.message}\n`
        resolve({ code: null, signal: null, error })
      })
    })
    this.child.stdout.setEncoding('utf8').on('data', (text) => (this.stdout += text))
    this.child.stderr.setEncoding('utf8').on('data', (text) => (this.stderr += text))
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null
  }

  signal(name) {
    try {
      process.kill(-this.child.pid, name)
    } catch {
      // The group is already gone.
    }
  }

  async stop({ grace = 5000 } = {}) {
    if (this.child.pid === undefined) return
    this.signal('SIGTERM')
    const ended = await Promise.race([this.exited.then(() => true), sleep(grace).then(() => false)])
    // Members of the group may outlive its leader; they go as well.
    this.signal(ended ? 'SIGTERM' : 'SIGKILL')
    if (!ended) await this.exited
    liveServices.delete(this)
  }
}

// An X display of its own, chosen by the server (-displayfd), so parallel
// runs never pick the same number.
async function startXvfb(root) {
  const xvfb = new Service(
    'Xvfb',
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-nolisten', 'unix', '-noreset'],
    { env: { ...process.env, HOME: root }, extraStdio: ['pipe'] },
  )
  // -nolisten unix keeps only the abstract socket, so no file is left in
  // /tmp/.X11-unix if the run is killed.
  let number = ''
  xvfb.child.stdio[3].setEncoding('utf8').on('data', (text) => (number += text))
  await waitFor('the X display', () => {
    if (!xvfb.running) throw new Error(`Xvfb ended: ${xvfb.stderr}`)
    return number.includes('\n')
  })
  xvfb.display = `:${number.trim()}`
  return xvfb
}

async function startSessionBus(root) {
  const socket = path.join(root, 'bus')
  const bus = new Service('dbus-daemon', 'dbus-daemon', [
    '--session',
    '--nofork',
    '--nopidfile',
    `--address=unix:path=${socket}`,
    '--print-address=1',
  ])
  bus.address = await waitFor('the session bus', () => {
    if (!bus.running) throw new Error(`dbus-daemon ended: ${bus.stderr}`)
    return bus.stdout.split('\n').find((line) => line.startsWith('unix:'))
  })
  return bus
}

// A sound server of its own whose only sink, and so the default output, is
// a null sink: the program's master-volume control and the web view's audio
// both go there.
async function startPulseAudio(env) {
  const pulse = new Service(
    'pulseaudio',
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--disable-shm',
      '--use-pid-file=no',
      '--log-target=stderr',
      '-L',
      'module-null-sink sink_name=tz_null',
      '-L',
      'module-native-protocol-unix',
    ],
    { env },
  )
  await waitFor(
    'the sound server',
    async () => {
      if (!pulse.running) throw new Error(`pulseaudio ended: ${pulse.stderr}`)
      const { stdout } = await execFileAsync('pactl', ['info'], { env })
      return /Default Sink: tz_null/.test(stdout)
    },
    { interval: 100 },
  )
  return pulse
}

// Everything the program needs around it, started once; programs started in
// it share its display, bus, sound server and data folders.
export async function startEnvironment() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-e2e-'))
  liveFolders.add(root)
  const folders = {
    home: path.join(root, 'home'),
    data: path.join(root, 'data'),
    config: path.join(root, 'config'),
    cache: path.join(root, 'cache'),
    runtime: path.join(root, 'runtime'),
    work: path.join(root, 'work'),
  }
  for (const folder of Object.values(folders)) fs.mkdirSync(folder, { recursive: true, mode: 0o700 })

  const services = []
  const stop = async () => {
    for (const service of services.reverse()) await service.stop()
    fs.rmSync(root, { recursive: true, force: true })
    liveFolders.delete(root)
  }
  try {
    const xvfb = await startXvfb(root)
    services.push(xvfb)
    const bus = await startSessionBus(root)
    services.push(bus)
    // Only what the program needs is passed on: nothing of the desktop
    // session the tests were started from leaks in.
    const env = {
      PATH: process.env.PATH,
      LANG: process.env.LANG ?? 'C.UTF-8',
      HOME: folders.home,
      DISPLAY: xvfb.display,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_DATA_HOME: folders.data,
      XDG_CONFIG_HOME: folders.config,
      XDG_CACHE_HOME: folders.cache,
      XDG_RUNTIME_DIR: folders.runtime,
      PULSE_RUNTIME_PATH: path.join(folders.runtime, 'pulse'),
      PULSE_SERVER: `unix:${path.join(folders.runtime, 'pulse', 'native')}`,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    }
    let pulse = await startPulseAudio(env)
    services.push(pulse)
    // The sound server can be stopped, as a crash or an update of it does,
    // and a new one started in its place.
    const soundServer = {
      stop: () => pulse.stop(),
      start: async () => {
        const index = services.indexOf(pulse)
        pulse = await startPulseAudio(env)
        services[index] = pulse
      },
    }
    return { root, folders, env, display: xvfb.display, stop, soundServer }
  } catch (error) {
    await stop()
    throw error
  }
}

class WebDriverError extends Error {
  constructor(method, url, status, value) {
    super(`${method} ${url} -> ${status}: ${value?.error ?? ''} ${value?.message ?? JSON.stringify(value)}`)
    this.status = status
    this.value = value
  }
}

async function request(base, method, url, body, { timeout = 60000 } = {}) {
  let response
  let text
  try {
    response = await fetch(base + url, {
      method,
      // A driver that never answers (a program that hangs at start) ends the
      // call instead of the whole run.
      signal: AbortSignal.timeout(timeout),
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    text = await response.text()
  } catch (error) {
    // Name the call that got no answer: the script it ran tells which step hung.
    const sent = body === undefined ? '' : ` ${JSON.stringify(body).slice(0, 300)}`
    throw new Error(`${method} ${url}${sent}: ${error.message}`, { cause: error })
  }
  const parsed = text ? JSON.parse(text) : {}
  if (!response.ok) throw new WebDriverError(method, url, response.status, parsed.value)
  return parsed.value
}

// Starts the program through a new driver and session in the environment.
// `processStart` is the moment the session was asked for: the driver starts
// the binary when it creates the session, so it is the closest this side can
// see to the start of the process.
export async function startProgram(environment, { binary = binaryPath(), args = [], env = {} } = {}) {
  fs.accessSync(binary, fs.constants.X_OK)
  const port = await freePort()
  const driver = new Service('WebKitWebDriver', WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], {
    env: { ...environment.env, TAVREL_ZIL_AUTOMATION: '1', ...env },
    // Started in an empty folder: nothing of the interface may come from
    // files beside the working directory.
    cwd: environment.folders.work,
  })
  const base = `http://127.0.0.1:${port}`
  try {
    await waitFor('the WebDriver service', async () => {
      if (!driver.running) throw new Error(`driver ended: ${driver.stderr}`)
      const status = await request(base, 'GET', '/status')
      return status?.ready
    })
    const processStart = Date.now()
    const created = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    })
    const sessionReady = Date.now()
    return new Program({
      binary,
      driver,
      base,
      sessionId: created.sessionId,
      capabilities: created.capabilities,
      processStart,
      sessionReady,
    })
  } catch (error) {
    const output = `\n--- driver and program output ---\n${driver.stdout}${driver.stderr}`
    await driver.stop()
    error.message += output
    throw error
  }
}

export class Program {
  constructor({ binary, driver, base, sessionId, capabilities, processStart, sessionReady }) {
    this.binary = binary
    this.driver = driver
    this.base = base
    this.sessionId = sessionId
    this.capabilities = capabilities
    this.processStart = processStart
    this.sessionReady = sessionReady
  }

  command(method, url, body) {
    return request(this.base, method, `/session/${this.sessionId}${url}`, body)
  }

  // Runs a function body in the page; `return` gives the value.
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args })
  }

  // Runs a function body whose last argument is the callback that ends it.
  executeAsync(script, ...args) {
    return this.command('POST', '/execute/async', { script, args })
  }

  async setScriptTimeout(ms) {
    await this.command('POST', '/timeouts', { script: ms })
  }

  // Polls a page expression until it is truthy, and answers its value. The
  // timeout's message also names the page's path, which tells a page that
  // never came from one that came without what was looked for.
  async waitForScript(expression, { timeout = 15000 } = {}) {
    try {
      return await waitFor(`page condition ${expression}`, () => this.execute(`return (${expression})`), { timeout, interval: 100 })
    } catch (error) {
      const at = await this.execute('return location.pathname').catch((failure) => failure.message)
      error.message += `; page at ${JSON.stringify(at)}`
      throw error
    }
  }

  windowRect() {
    return this.command('GET', '/window/rect')
  }

  url() {
    return this.command('GET', '/url')
  }

  // The window's picture as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64')
  }

  // What the program wrote to its standard output and error so far: the
  // driver passes the program's streams through as its own.
  output() {
    return { stdout: this.driver.stdout, stderr: this.driver.stderr }
  }

  // The ids of the program's processes that are still running. The driver
  // starts it in the driver's process group, so only the driver's own
  // program is found, never another on the machine.
  programProcesses() {
    const pids = []
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8')
        // pid (comm) state ppid pgrp ...: comm may hold blanks, so the
        // fields are read after its closing parenthesis.
        const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
        const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
        if (comm === path.basename(this.binary).slice(0, 15) && Number(pgrp) === this.driver.child.pid && state !== 'Z') {
          pids.push(Number(entry))
        }
      } catch {
        // The process ended while the list was read.
      }
    }
    return pids
  }

  // Ends the program the way the user does, through its own exit command,
  // and waits until the process is gone; then the driver goes. Unlike
  // stop(), the web view's own shut-down runs, as it does on a school PC.
  async quit({ timeout = 15000 } = {}) {
    await this.execute("window.__TZ_IPC__.invoke('exit_app').catch(() => {})").catch(() => {})
    await waitFor('the program to end', () => this.programProcesses().length === 0, { timeout, interval: 50 })
    await this.driver.stop()
  }

  // Ends the session, which ends the program, then the driver. The data
  // folders of the environment stay for the next start.
  async stop() {
    try {
      await this.command('DELETE', '')
    } catch {
      // The program may already be gone; the driver is stopped either way.
    }
    await this.driver.stop()
  }
}

// The width and height written in a PNG's header.
export function pngSize(png) {
  if (png.length < 24 || png.toString('latin1', 1, 4) !== 'PNG') throw new Error('not a PNG image')
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) }
}

// The X window ids of the display's top-level windows with a name.
export async function topLevelWindows(environment) {
  const { stdout } = await execFileAsync('xwininfo', ['-root', '-children'], { env: environment.env })
  return [...stdout.matchAll(/^\s+(0x[0-9a-f]+) "([^"]*)"/gm)].map(([, id, name]) => ({ id, name }))
}

// A window property as xprop prints it, or undefined when it is not set.
export async function windowProperty(environment, id, property) {
  const { stdout } = await execFileAsync('xprop', ['-id', id, property], { env: environment.env })
  return /not found|no such atom/.test(stdout) ? undefined : stdout.trim()
}

// A desktop program (a window manager, a tray) started on the environment's
// display and bus; it is ended with the environment's other services when
// the test process ends, whichever way.
export function startDesktopService(environment, command, args = []) {
  return new Service(command, command, args, { env: environment.env, cwd: environment.folders.work })
}
