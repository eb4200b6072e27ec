// The bell page and the ceremony page in the real program, driven through
// their controls: two sounds imported into the entry card through the file
// dialog, the first chosen again with its own volume and duration and saved,
// after which the next entry bell plays that file; the break-music volume
// changed, saved and read back on a new visit; the ceremony routine started,
// its short moment of silence followed by the anthem, and stopped from the
// anthem's card.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'

import {
  INSTALL_BELL_LISTENER,
  SOUNDS_DIR,
  databasePath,
  installRingRecorder,
  ringRecord,
  runStatement,
  scheduleEntryBell,
  setSink,
  sinkState,
  usableMinute,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { openPage, queryDatabase, waitForAlert, waitForHome, waitUntil } from './lib/pages.mjs'

const TIMEOUT = 120_000
const HEADER = "return document.querySelector('header')?.textContent ?? ''"
// Scheduling the bell and its announcement must happen inside its minute.
const MINUTE_BUDGET_MS = 15_000

describe('bell and ceremony pages', { timeout: 4 * TIMEOUT }, () => {
  // The user's own sound files, in a folder of their home.
  let imports

  const session = programSession({
    service: { version: '2.1.0' },
    prepare: (environment) => {
      const file = databasePath(environment)
      writeDatabase(file, {
        settings: true,
        bells: [
          { type: 'entry', filepath: 'public/sounds/breeze.mp3', duration: 30, active: 1 },
          { type: 'exit', filepath: 'public/sounds/vibes.mp3', duration: 30, active: 1 },
          { type: 'ceremony', filepath: 'public/sounds/ceremony.mp3', duration: 120, active: 1 },
          { type: 'silent', filepath: 'public/sounds/silence.mp3', duration: 120, active: 0 },
          // A moment of silence of a few seconds, so the routine reaches the anthem soon:
          // the head of a melody, cut at a byte count (a decoder stops at the file's end).
          { type: 'silent', filepath: 'sounds/short-silence.mp3', readonly: 0, duration: 120, active: 1, originalFilename: 'Kısa Saygı' },
        ],
      })
      const ownSounds = path.join(environment.folders.data, 'com.sodrin.zil', 'sounds')
      fs.mkdirSync(ownSounds, { recursive: true })
      fs.writeFileSync(path.join(ownSounds, 'short-silence.mp3'), fs.readFileSync(path.join(SOUNDS_DIR, 'sparks.mp3')).subarray(0, 48_000))
      runStatement(file, 'UPDATE app_settings SET music_broadcast_enabled = 1, music_broadcast_volume = 70')
      const folder = path.join(environment.folders.home, 'sounds')
      fs.mkdirSync(folder)
      imports = {
        school: path.join(folder, 'Okul Zili.mp3'),
        recess: path.join(folder, 'Teneffus.mp3'),
      }
      fs.copyFileSync(path.join(SOUNDS_DIR, 'spring.mp3'), imports.school)
      fs.copyFileSync(path.join(SOUNDS_DIR, 'happy.mp3'), imports.recess)
    },
  })

  test(
    'an imported sound chosen on the entry card, with its volume and duration, is what the next entry bell plays',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program, user } = session
      await waitForHome(program)
      await openPage(user, 'Zil')
      const card = await user.find('[data-testid=bell-card-entry]')
      const melody = await user.field('Melodi', { within: card })
      await user.until(
        `document.querySelector('[data-testid=bell-card-entry] select')?.selectedOptions[0]?.textContent.trim() === 'Breeze (Varsayılan)'`,
      )

      // Two files imported through the dialog; each is selected as it comes in.
      for (const [file, name] of [
        [imports.school, 'Okul Zili'],
        [imports.recess, 'Teneffus'],
      ]) {
        await user.clickButton('Ekle', { within: card })
        await user.chooseFile(file)
        await user.until(
          `document.querySelector('[data-testid=bell-card-entry] select')?.selectedOptions[0]?.textContent.trim() === ${JSON.stringify(name)}`,
        )
      }
      const offered = await user.options(melody)
      assert.ok(offered.includes('Okul Zili') && offered.includes('Teneffus'), `both imports are offered: ${offered}`)

      // The first import chosen again, 60 % and 4 seconds, then saved.
      await user.choose(melody, 'Okul Zili')
      await user.slide(await user.field('Ses', { within: card }), 60)
      const duration = await user.field('Süre (sn)', { within: card })
      await user.erase(duration)
      await user.type(duration, '4')
      assert.equal(Number(await user.value(duration)), 4)
      await user.clickButton('Kaydet')
      assert.equal(await waitForAlert(program, 'Tüm değişiklikler kaydedildi.'), 'alert-success')

      const [chosen] = queryDatabase(
        environment,
        `SELECT b.filepath, b.volume, b.duration, b.active FROM bells b JOIN bell_types t ON t.id = b.type_id
       WHERE t.name = 'entry' AND b.original_filename = 'Okul Zili'`,
      )
      assert.equal(chosen.active, 1)
      const active = queryDatabase(
        environment,
        "SELECT b.original_filename AS name FROM bells b JOIN bell_types t ON t.id = b.type_id WHERE t.name = 'entry' AND b.active = 1",
      )
      assert.deepEqual(active, [{ name: 'Okul Zili' }], 'the chosen sound is the only active entry bell')
      assert.equal(chosen.volume, 60)
      assert.equal(chosen.duration, 4)
      assert.match(chosen.filepath, /^sounds\/[0-9a-f-]{36}\.mp3$/)
      const copy = path.join(environment.folders.data, 'com.sodrin.zil', chosen.filepath)
      assert.deepEqual(fs.readFileSync(copy), fs.readFileSync(imports.school), 'the stored copy is the chosen file')

      // The next entry bell: the announcement names the copy, it plays at 60 % for 4 s.
      await setSink(environment, { muted: true, volume: 30 })
      await installRingRecorder(program)
      const listening = await program.executeAsync(INSTALL_BELL_LISTENER)
      assert.equal(listening.error, undefined, listening.error)
      const minute = await usableMinute(MINUTE_BUDGET_MS)
      await scheduleEntryBell(program, { day: minute.day, time: minute.text })
      const rung = await waitUntil(
        'the entry bell to sound',
        async () => {
          const record = await ringRecord(program)
          return { ok: record.audio?.currentTime > 0.2 && !record.audio.paused, record }
        },
        { timeout: 10_000 },
      )
      const [announced] = await program.execute('return window.__tzBells')
      assert.equal(announced.payload.sound_file, chosen.filepath)
      assert.equal(announced.payload.duration, 4)
      assert.ok(Math.abs(rung.record.audio.volume - 0.6) < 0.01, `the card's volume: ${rung.record.audio.volume}`)
      assert.equal(rung.record.overlay.find((state) => state.shown)?.remaining, '00:04')
      await user.until("!document.querySelector('[data-testid=bell-overlay]')", { timeout: 10_000 })
    },
  )

  test('the break-music volume is changed, saved and shown again on the next visit', { timeout: TIMEOUT }, async () => {
    const { environment, program, user } = session
    const box = await user.find('[data-testid=music-volume-box]')
    const slider = await user.field('Ses', { within: box })
    assert.equal(Number(await user.value(slider)), 70)
    await user.slide(slider, 45)
    await user.clickButton('Kaydet')
    assert.equal(await waitForAlert(program, 'Tüm değişiklikler kaydedildi.'), 'alert-success')
    assert.deepEqual(queryDatabase(environment, 'SELECT music_broadcast_volume AS volume FROM app_settings'), [{ volume: 45 }])

    await openPage(user, 'Ana Sayfa')
    await openPage(user, 'Zil')
    const again = await user.field('Ses', { within: await user.find('[data-testid=music-volume-box]') })
    await user.until("Number(document.querySelector('[data-testid=music-volume-box] input[type=range]')?.value) === 45")
    assert.equal(Number(await user.value(again)), 45)
  })

  test(
    'the ceremony routine plays the moment of silence, then the anthem, and stops from the anthem card',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program, user } = session
      await openPage(user, 'Tören')
      await setSink(environment, { muted: true, volume: 30 })
      await installRingRecorder(program)
      const before = (await ringRecord(program)).plays.length
      const sounding = (count) => async () => {
        const sink = await sinkState(environment)
        const record = await ringRecord(program)
        const ok =
          record.plays.length === before + count &&
          !sink.muted &&
          sink.volume === 80 &&
          record.audio?.currentTime > 0.2 &&
          !record.audio.paused
        // The header tells a sound the page stopped itself (no track shown)
        // from one the element never started.
        return { ok, sink, record, header: await program.execute(HEADER) }
      }

      await user.clickButton('Tören Rutinini Başlat')
      await user.until("document.querySelector('[data-testid=ceremony-step]')?.textContent.trim() === 'Saygı Duruşu çalıyor...'")
      await waitUntil('the moment of silence to play on the unmuted PC', sounding(1), { timeout: 30_000 })
      assert.match(await program.execute(HEADER), /Kısa Saygı/, 'the header player names the silent sound')
      const routine = await user.find('[data-testid=ceremony-routine]')
      assert.equal((await user.text(routine)).trim(), 'Tören Rutini çalışıyor...')
      assert.equal(await user.enabled(routine), false, 'the running routine cannot be started again')

      // The short moment of silence ends by itself and the anthem follows.
      await user.until("document.querySelector('[data-testid=ceremony-step]')?.textContent.trim() === 'İstiklal Marşı çalıyor...'", {
        timeout: 20_000,
      })
      await waitUntil('the anthem to play', sounding(2), { timeout: 30_000 })
      assert.match(await program.execute(HEADER), /Ceremony \(Varsayılan\)/, 'the header player names the anthem')

      // Stop on the anthem's card ends its sound and the routine.
      await user.clickButton('Dur', { within: await user.find('[data-testid=bell-card-ceremony]') })
      await user.until(
        "document.querySelector('[data-testid=ceremony-routine]')?.textContent.trim() === 'Tören Rutinini Başlat' && !document.querySelector('[data-testid=ceremony-step]')",
        { timeout: 10_000 },
      )
      const stopped = await ringRecord(program)
      assert.equal(stopped.plays.length, before + 2, `nothing more was played: ${JSON.stringify(stopped.plays.slice(before))}`)
      assert.equal(stopped.audio.paused, true)
      assert.deepEqual(await sinkState(environment), { muted: true, volume: 80 })
    },
  )
})
