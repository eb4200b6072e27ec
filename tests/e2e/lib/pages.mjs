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

// The sidebar's settings group as a person sees it once it has stopped
// moving: "open" or "closed", or null while its links still slide in or out.
// A closing group keeps its links on the page for the length of its leaving
// transition: read then, it looks open, and a click aimed at a link that the
// shrinking group clips and then removes can miss it.
const SETTINGS_GROUP = `(() => {
  const links = document.querySelector('[data-testid=sidebar] [data-testid=side-settings-links]')
  if (!links) return 'closed'
  return [...links.classList].some((c) => c.startsWith('side-submenu-')) ? null : 'open'
})()`

/**
 * Opens a page from the sidebar by its menu text: "Tören", or under
 * "Ayarlar" one of "Saatler", "Zil" and "Genel Ayarlar"; waits for its path.
 * As a person does, it waits for the settings group to settle before it
 * reads whether the group is open, and again after opening it.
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
  const sidebar = await user.find('[data-testid=sidebar]')
  if (paths[name].startsWith('/settings')) {
    if ((await user.until(SETTINGS_GROUP)) === 'closed') {
      await user.clickButton('Ayarlar', { within: sidebar })
      await user.until(`${SETTINGS_GROUP} === 'open'`)
    }
  }
  await user.click(await user.link(name, { within: sidebar }))
  try {
    await user.until(`location.pathname === ${JSON.stringify(paths[name])}`)
  } catch (error) {
    const seen = await user.program
      .execute(
        `return { path: location.pathname, settings: ${SETTINGS_GROUP}, dialogs: document.querySelectorAll('[role=dialog]').length }`,
      )
      .catch((failure) => failure.message)
    throw new Error(`the "${name}" link did not open ${paths[name]}; seen: ${JSON.stringify(seen)}`, { cause: error })
  }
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
