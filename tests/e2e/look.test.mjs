// What the built stylesheet and document do in the real web view, where a
// unit test's document computes no styles: the document's language and the
// Turkish upper-casing it brings, the favicon, an alert's slide-in and the
// header player's dark-theme colours.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { databasePath, runInPage, runStatement, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { openPage, waitForHome, waitUntil } from './lib/pages.mjs'

describe('the pages as the web view draws them', { timeout: 180_000 }, () => {
  const session = programSession({
    service: {},
    ready: waitForHome,
    prepare: (environment) => {
      writeDatabase(databasePath(environment), {
        settings: true,
        bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 20, duration: 30, active: 1 }],
      })
      // Music during breaks on: the sidebar shows its playlist section.
      runStatement(databasePath(environment), 'UPDATE app_settings SET music_broadcast_enabled = 1 WHERE id = 1')
    },
  })

  test('the document is Turkish, so the sidebar writes "ÇALMA LİSTELERİ", and the favicon is the logo', async () => {
    const { program } = session
    assert.equal(await program.execute('return document.documentElement.lang'), 'tr')
    const headings = await program.execute(
      "return [...document.querySelectorAll('[data-testid=sidebar] .uppercase')].map((element) => element.innerText.trim())",
    )
    assert.ok(headings.includes('ÇALMA LİSTELERİ'), `sidebar headings: ${JSON.stringify(headings)}`)
    const icon = await runInPage(
      program,
      `const link = document.querySelector('link[rel=icon]')
       const answer = await fetch(link.href)
       return { ok: answer.ok, svg: (await answer.text()).includes('<svg') }`,
    )
    assert.deepEqual(icon, { ok: true, svg: true })
  })

  test('an alert slides in', async () => {
    const { program, user } = session
    await program.execute(`
      window.__tzAlertRuns = []
      document.addEventListener('transitionrun', (event) => {
        // Only the way in: on the way out the alert has lost its shown state.
        const alert = event.target.classList
        if (alert?.contains('alert') && alert.contains('alert-visible')) window.__tzAlertRuns.push(event.propertyName)
      }, true)`)
    await openPage(user, 'Saatler')
    await user.click(await user.find('[data-testid=hours-save]'))
    const runs = await waitUntil(
      'the alert to move in',
      async () => {
        const seen = await program.execute('return window.__tzAlertRuns')
        return { ok: seen.includes('transform'), seen }
      },
      { timeout: 10_000 },
    )
    assert.ok(runs.seen.includes('opacity'), `transitions run: ${JSON.stringify(runs.seen)}`)
  })

  test("the header player takes the dark theme's colours", async () => {
    const { program, user } = session
    assert.equal(await program.execute('return document.documentElement.dataset.theme'), 'dark')
    await openPage(user, 'Zil')
    await user.click(await user.find('[data-testid="bell-card-entry"] [data-testid="bell-play"]'))
    await user.find('[data-testid=header-player]')
    const colours = await program.execute(`
      const player = getComputedStyle(document.querySelector('.header-player'))
      const title = getComputedStyle(document.querySelector('.header-player-title'))
      return { border: player.borderTopColor, title: title.backgroundColor }`)
    assert.equal(colours.border, 'rgb(55, 65, 81)')
    const expected = await program.execute(`
      const probe = document.createElement('div')
      probe.style.backgroundColor = 'var(--color-default-300)'
      document.body.append(probe)
      const colour = getComputedStyle(probe).backgroundColor
      probe.remove()
      return colour`)
    assert.equal(colours.title, expected)
  })
})
