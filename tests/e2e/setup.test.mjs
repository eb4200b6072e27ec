// The first start of a fresh installation in the real program: every page
// but setup stays closed, the institution form refuses an empty save with
// all its messages, and a filled form writes the settings row, prepares the
// bell tables and opens the home page. The general settings page then shows
// the stored places in its selects.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'

import { databasePath, sleep } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const TIMEOUT = 90_000

// Sets a field or select the way typing or choosing does: the value, then
// the event the form listens for.
const SET_CONTROL = `
  const [selector, value, eventName] = arguments
  const element = document.querySelector(selector)
  if (!element) throw new Error('no element ' + selector)
  element.value = value
  element.dispatchEvent(new Event(eventName, { bubbles: true }))
  return element.value
`

// The option value of the place with the given text in a select.
const OPTION_VALUE = `
  const [selector, text] = arguments
  const option = [...document.querySelectorAll(selector + ' option')].find((o) => o.textContent.trim() === text)
  return option ? option.value : null
`

const ALERT_TEXTS = "return [...document.querySelectorAll('.alert-message')].map((e) => e.innerText.trim())"

async function choosePlace(program, name, text) {
  const selector = `[data-testid="${name}"] select`
  await program.waitForScript(
    `!!document.querySelector('${selector} option') && [...document.querySelectorAll('${selector} option')].some((o) => o.textContent.trim() === ${JSON.stringify(text)})`,
  )
  const value = await program.execute(OPTION_VALUE, selector, text)
  assert.ok(value, `${text} is offered in ${name}`)
  await program.execute(SET_CONTROL, selector, value, 'change')
}

describe('setup of a fresh installation', { timeout: 3 * TIMEOUT }, () => {
  const session = programSession({
    service: { version: '2.1.0' },
  })

  test('the institution form sets the program up and opens the home page', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript("location.pathname === '/setup' && !!document.querySelector('[data-testid=institution-save]')", {
      timeout: 30_000,
    })
    if (process.env.TZ_E2E_SCREENSHOTS) {
      fs.writeFileSync(path.join(process.env.TZ_E2E_SCREENSHOTS, 'setup-empty.png'), await program.screenshot())
    }

    await program.execute("document.querySelector('[data-testid=institution-save]').click()")
    await program.waitForScript("document.querySelectorAll('.alert-message').length > 0")
    const [message] = await program.execute(ALERT_TEXTS)
    assert.equal(
      message,
      [
        'Kurum adı zorunludur,',
        'Telefon numarası zorunludur,',
        'E-posta adresi zorunludur,',
        'İl seçimi zorunludur,',
        'İlçe seçimi zorunludur,',
        'Mahelle seçimi zorunludur',
      ].join('\n'),
    )

    await program.execute(SET_CONTROL, '[data-testid="institution-name"] input', 'Kordon Ortaokulu', 'input')
    assert.equal(await program.execute(SET_CONTROL, '[data-testid="phone"] input', '0555 123 45 67', 'input'), '90 (555) 123 45 67')
    await program.execute(SET_CONTROL, '[data-testid="email"] input', 'kordon@example.com', 'input')
    await choosePlace(program, 'city', 'İZMİR')
    await choosePlace(program, 'province', 'KONAK')
    await choosePlace(program, 'district', 'ALSANCAK MAH')
    if (process.env.TZ_E2E_SCREENSHOTS) {
      await sleep(1000)
      fs.writeFileSync(path.join(process.env.TZ_E2E_SCREENSHOTS, 'setup-filled.png'), await program.screenshot())
    }

    await program.execute("document.querySelector('[data-testid=institution-save]').click()")
    await program.waitForScript("location.pathname === '/' && !!document.querySelector('[data-testid=sidebar]')", {
      timeout: 20_000,
    })
    assert.ok(fs.existsSync(databasePath(environment)))

    // The general settings page reads the row back into the form.
    await program.execute("document.querySelector('[data-testid=side-settings-toggle]').click()")
    await program.waitForScript("!!document.querySelector('[data-testid=side-general_settings]')")
    await program.execute("document.querySelector('[data-testid=side-general_settings]').click()")
    await program.waitForScript(
      "location.pathname === '/settings/settings' && document.querySelector('[data-testid=\"institution-name\"] input')?.value === 'Kordon Ortaokulu'",
      { timeout: 20_000 },
    )
    const shown = await program.execute(`
      const text = (name) => { const s = document.querySelector('[data-testid="' + name + '"] select'); return s.options[s.selectedIndex]?.textContent.trim() }
      return [text('city'), text('province'), text('district'), document.querySelector('[data-testid="phone"] input').value]
    `)
    assert.deepEqual(shown, ['İZMİR', 'KONAK', 'ALSANCAK MAH', '90 (555) 123 45 67'])
    if (process.env.TZ_E2E_SCREENSHOTS) {
      await sleep(1000)
      fs.writeFileSync(path.join(process.env.TZ_E2E_SCREENSHOTS, 'settings.png'), await program.screenshot())
    }
  })
})
