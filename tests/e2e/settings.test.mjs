// The general settings form in the real program, driven through its
// controls: the institution's name and address retyped and teacher bells
// switched on, saved, and read back on a new visit; the hours page then
// offers the teacher column.

import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { databasePath, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { openPage, queryDatabase, waitForAlert, waitForHome } from './lib/pages.mjs'

const TIMEOUT = 90_000
const TEACHER_SWITCH = 'Öğretmen için ayrı bir zil çalmasını istiyorum'
// Places of the location data set, so that the form's selects find them.
const STORED = {
  institution_name: 'Kordon Ortaokulu',
  city: 'İZMİR',
  province: 'KONAK',
  district: 'ALSANCAK MAH',
  phone: '5551234567',
  email: 'kordon@example.com',
  address: 'Kordon Yolu 1',
}

// The switch as drawn: its track is lit while it is on.
const TEACHER_ON =
  "document.querySelector('#teacherBell').closest('.switch-row').querySelector('.switch-track').classList.contains('switch-on')"

const selectedText = (name) => `document.querySelector('[data-testid="${name}"] select')?.selectedOptions[0]?.textContent.trim()`

describe('general settings', { timeout: 2 * TIMEOUT }, () => {
  const session = programSession({
    service: { version: '2.1.0' },
    prepare: (environment) => writeDatabase(databasePath(environment), { settings: STORED }),
  })

  test('a changed name, address and teacher switch are saved and shown again', { timeout: TIMEOUT }, async () => {
    const { environment, program, user } = session
    await waitForHome(program)
    await openPage(user, 'Genel Ayarlar')
    const name = await user.field('Kurum Adı')
    await user.until(
      `document.querySelector('[data-testid="institution-name"] input')?.value === ${JSON.stringify(STORED.institution_name)} && ${selectedText('district')} === 'ALSANCAK MAH'`,
    )
    assert.equal(await program.execute(`return ${TEACHER_ON}`), false)

    await user.erase(name)
    await user.type(name, 'Kordon Anadolu Lisesi')
    const address = await user.field('Adres')
    await user.erase(address)
    await user.type(address, 'Cumhuriyet Bulvarı 12')
    await user.click(await user.label(TEACHER_SWITCH))
    await user.until(TEACHER_ON)
    // The check box under the drawn switch says the same.
    await user.until("document.querySelector('#teacherBell').checked === true", { timeout: 2000 })
    await user.clickButton('Güncelle')
    assert.equal(await waitForAlert(program, 'Kurum bilgileri başarıyla kaydedildi.'), 'alert-success')
    assert.equal(await program.execute('return location.pathname'), '/settings/settings', 'the page stays after saving')
    const [row] = queryDatabase(
      environment,
      'SELECT institution_name, address, teacher_bell_enabled, city, province, district, phone, email FROM app_settings',
    )
    assert.deepEqual(row, {
      ...STORED,
      institution_name: 'Kordon Anadolu Lisesi',
      address: 'Cumhuriyet Bulvarı 12',
      teacher_bell_enabled: 1,
    })

    // A new visit reads the saved row back into the form.
    await openPage(user, 'Ana Sayfa')
    await openPage(user, 'Genel Ayarlar')
    await user.until(`document.querySelector('[data-testid="institution-name"] input')?.value === 'Kordon Anadolu Lisesi'`)
    assert.equal(await user.value(await user.field('Adres')), 'Cumhuriyet Bulvarı 12')
    assert.equal(await program.execute(`return ${TEACHER_ON}`), true)
    assert.deepEqual(
      [await program.execute(`return ${selectedText('city')}`), await program.execute(`return ${selectedText('province')}`)],
      ['İZMİR', 'KONAK'],
    )

    // Teacher bells are on for the rest of the program: the hours page has their column.
    await openPage(user, 'Saatler')
    assert.equal((await user.text(await user.find('[data-testid=teacher-column]'))).trim(), 'Öğretmen Zili')
  })
})
