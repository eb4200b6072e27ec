// The ways a user moves between the program's pages and reads what they
// say, shared by the tests that drive the pages through their controls.

import { createRequire } from 'node:module'
import path from 'node:path'

import { databasePath } from './fixtures.mjs'

const requireFromUi = createRequire(path.resolve(import.meta.dirname, '../../../ui/package.json'))

/** Waits for the home page after the gate, with the sidebar shown. */
export function waitForHome(program, { timeout = 30_000 } = {}) {
  return program.waitForScript(
    "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]')",
    { timeout },
  )
}

/**
 * Opens a page from the sidebar by its menu text: "Tören", or under
 * "Ayarlar" one of "Saatler", "Zil" and "Genel Ayarlar"; waits for its path.
 */
export async function openPage(user, name) {
  const paths = {
    'Ana Sayfa': '/',
    Tören: '/ceremony',
    Saatler: '/settings/hours',
    Zil: '/settings/bell',
    'Genel Ayarlar': '/settings/settings',
  }
  if (!(name in paths)) throw new Error(`no page ${name}`)
  // The sidebar is drawn anew when the layout changes (home has its own), so
  // an element found a moment ago may be gone: then it is looked up again.
  const deadline = Date.now() + 20_000
  for (;;) {
    try {
      const sidebar = await user.find('[data-testid=sidebar]')
      if (paths[name].startsWith('/settings')) {
        const open = await user.program.execute("return !!document.querySelector('[data-testid=side-settings-links]')")
        if (!open) await user.clickButton('Ayarlar', { within: sidebar })
      }
      await user.click(await user.link(name, { within: sidebar }))
      break
    } catch (error) {
      if (!/stale element/.test(error.message) || Date.now() > deadline) throw error
    }
  }
  await user.until(`location.pathname === ${JSON.stringify(paths[name])}`)
}

/** Waits for an alert whose message reads `text`, and answers its type. */
export async function waitForAlert(program, text, { timeout = 15_000 } = {}) {
  try {
    return await program.waitForScript(
      `[...document.querySelectorAll('[role=alert]')].map((a) => a.querySelector('.alert-message')?.innerText.trim() === ${JSON.stringify(text)} && [...a.classList].find((c) => /^alert-(success|error|warning|info)$/.test(c))).find(Boolean)`,
      { timeout },
    )
  } catch (error) {
    // The alerts the page shows instead tell a wrong outcome from a slow one.
    const shown = await program
      .execute("return [...document.querySelectorAll('[role=alert] .alert-message')].map((m) => m.innerText.trim())")
      .catch(() => 'unreadable')
    throw new Error(`no "${text}" alert; shown: ${JSON.stringify(shown)}`, { cause: error })
  }
}

/** Every row the statement reads from the program's database, opened alongside it. */
export function queryDatabase(environment, sql, ...values) {
  const Database = requireFromUi('better-sqlite3')
  const db = new Database(databasePath(environment), { readonly: true, fileMustExist: true })
  try {
    db.pragma('busy_timeout = 10000')
    return db.prepare(sql).all(...values)
  } finally {
    db.close()
  }
}

/** Polls `check` until it answers `{ ok: true, ... }`, and answers that; the last answer goes into the timeout's message. */
export async function waitUntil(what, check, { timeout, interval = 100 }) {
  const deadline = Date.now() + timeout
  let last
  while (Date.now() < deadline) {
    last = await check()
    if (last?.ok) return last
    await new Promise((resolve) => setTimeout(resolve, interval))
  }
  throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen ${JSON.stringify(last)}`)
}
