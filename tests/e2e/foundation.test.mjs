// The program's foundation, seen from outside: it starts under a display of
// its own, serves the web application from the assets compiled into it,
// opens its one window at the configured size without a system frame, and
// keeps the page's local storage across a restart.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { pngSize, startProgram, topLevelWindows, windowProperty } from './lib/harness.mjs'
import { programSession } from './lib/session.mjs'

const TIMEOUT = 60_000

describe('foundation', { timeout: 4 * TIMEOUT }, () => {
  const session = programSession()

  test('the web application mounts on #app from the embedded assets', { timeout: TIMEOUT }, async () => {
    const { program } = session
    await program.waitForScript("document.querySelector('#app')?.children.length > 0")
    const page = await program.execute(`
      return {
        origin: location.origin,
        href: location.href,
        scripts: [...document.querySelectorAll('script[type=module]')].map((s) => s.src),
        styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href),
      }`)
    assert.equal(page.origin, 'app://localhost')
    assert.equal(page.href, 'app://localhost/')
    // The module was answered by the shell's scheme, not read from a file.
    assert.ok(page.scripts.length > 0, 'the index document names its main module')
    for (const src of [...page.scripts, ...page.styles]) assert.match(src, /^app:\/\/localhost\/assets\//)
  })

  test('a route loaded directly answers the index document', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const answer = await program.executeAsync(`
      const done = arguments[arguments.length - 1]
      Promise.all([fetch('/settings/hours'), fetch('/')])
        .then(async ([route, root]) => done({
          status: route.status,
          type: route.headers.get('content-type'),
          same: (await route.text()) === (await root.text()),
        }))
        .catch((error) => done({ error: String(error) }))`)
    assert.deepEqual(answer, { status: 200, type: 'text/html', same: true })
  })

  test("the index document's policy admits the served main module by its hash", { timeout: TIMEOUT }, async () => {
    const { program } = session
    const answer = await program.executeAsync(`
      const done = arguments[arguments.length - 1]
      ;(async () => {
        const policy = (await fetch('/')).headers.get('content-security-policy') ?? ''
        const src = document.querySelector('script[type=module]').src
        const digest = await crypto.subtle.digest('SHA-256', await (await fetch(src)).arrayBuffer())
        const hash = "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(digest))) + "'"
        done({ policy, hash })
      })().catch((error) => done({ error: String(error) }))`)
    assert.equal(answer.error, undefined)
    const directives = answer.policy.split(';').map((directive) => directive.trim().split(/\s+/))
    const scriptSrc = directives.find(([name]) => name === 'script-src')
    assert.ok(scriptSrc, answer.policy)
    assert.ok(scriptSrc.includes(answer.hash), `${answer.hash} in ${answer.policy}`)
    for (const [name, ...sources] of directives) {
      if (name !== 'script-src') assert.ok(!sources.some((source) => source.startsWith("'sha256-")), name)
    }
  })

  test('the window is 1280 x 800 without a system frame', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const rect = await program.windowRect()
    assert.equal(rect.width, 1280)
    assert.equal(rect.height, 800)

    // Without decorations the page fills the whole window.
    const sizes = await program.execute('return { outerWidth, outerHeight, innerWidth, innerHeight }')
    assert.equal(sizes.outerHeight - sizes.innerHeight, 0)
    assert.equal(sizes.outerWidth - sizes.innerWidth, 0)

    // The window asks the window manager for no frame: GTK writes that into
    // the Motif hints of the X window, where a window manager reads it.
    const windows = await topLevelWindows(environment)
    const main = windows.find((window) => window.name === 'Tavrel Zil')
    assert.ok(main, `a top-level window titled "Tavrel Zil" among ${JSON.stringify(windows)}`)
    const hints = await windowProperty(environment, main.id, '_MOTIF_WM_HINTS')
    assert.ok(hints, 'the window carries Motif hints')
    // flags, functions, decorations, ...: decorations are flagged (bit 1)
    // and none are asked for.
    const [flags, , decorations] = hints
      .split('=')[1]
      .split(',')
      .map((field) => Number(field.trim()))
    assert.ok(flags & 2, `decorations are set in ${hints}`)
    assert.equal(decorations, 0, hints)

    const picture = pngSize(await program.screenshot())
    assert.deepEqual(picture, { width: 1280, height: 800 })
  })

  test('local storage survives a restart with the same data folders', { timeout: 2 * TIMEOUT }, async () => {
    const { environment } = session
    let { program } = session
    const value = `kept-${Date.now()}`
    await program.execute("localStorage.setItem('tz-e2e-probe', arguments[0])", value)
    assert.equal(await program.execute("return localStorage.getItem('tz-e2e-probe')"), value)
    // The program ends through its own exit, as from the tray menu. (When
    // the driver kills it instead, the web view loses what the page wrote in
    // its last second: its storage is written to disk a moment later.)
    await program.quit()
    session.program = undefined

    program = session.program = await startProgram(environment)
    await program.waitForScript("document.querySelector('#app')?.children.length > 0")
    assert.equal(await program.execute("return localStorage.getItem('tz-e2e-probe')"), value)
  })
})
