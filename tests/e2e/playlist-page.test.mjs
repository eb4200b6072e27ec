// A playlist made and filled in the real program through its controls: a
// new playlist named in the sidebar, two of the user's files picked together
// in the file dialog, the second dragged above the first, and one deleted
// after its question, and a file in a folder whose name is not UTF-8
// refused as it is chosen. Each step is read back from the page and the
// database.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'

import { SOUNDS_DIR, databasePath, runStatement, writeDatabase } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'
import { queryDatabase, waitForAlert, waitForHome, waitUntil } from './lib/pages.mjs'

const TIMEOUT = 120_000
const NAME = 'Öğle Arası'

const shownTracks = "[...document.querySelectorAll('[data-testid=track-name]')].map((row) => row.textContent.trim())"

describe('playlist page', { timeout: 2 * TIMEOUT }, () => {
  let files
  let folder
  let oldParent

  const session = programSession({
    service: { version: '2.1.0' },
    prepare: (environment) => {
      const file = databasePath(environment)
      writeDatabase(file, { settings: true })
      runStatement(file, 'UPDATE app_settings SET music_broadcast_enabled = 1')
      folder = path.join(environment.folders.home, 'music')
      fs.mkdirSync(folder)
      // The name loses its extension whatever its letter case.
      files = [path.join(folder, 'Sabah.mp3'), path.join(folder, 'Ders Arasi.Mp3')]
      fs.copyFileSync(path.join(SOUNDS_DIR, 'spring.mp3'), files[0])
      fs.copyFileSync(path.join(SOUNDS_DIR, 'happy.mp3'), files[1])
      // A folder copied from an old PC: its name holds the ISO-8859-9 byte of
      // "İ", which is no UTF-8; the file in it has a good name.
      oldParent = path.join(environment.folders.home, 'old')
      const oldFolder = Buffer.concat([Buffer.from(`${oldParent}/Zil`), Buffer.from([0xdd])])
      fs.mkdirSync(oldFolder, { recursive: true })
      fs.copyFileSync(path.join(SOUNDS_DIR, 'spring.mp3'), Buffer.concat([oldFolder, Buffer.from('/Sabah.mp3')]))
    },
  })

  test(
    'a new playlist gets two files picked together in the dialog, is reordered by dragging, loses one and is refused a file from a folder whose name is not UTF-8',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program, user } = session
      await waitForHome(program)
      const sidebar = await user.find('[data-testid=sidebar]')
      await user.clickButton('Yeni Çalma Listesi', { within: sidebar })
      const modal = await user.find('[data-testid=side-add-playlist-modal]')
      await user.type(await user.field('Çalma Listesi', { within: modal }), NAME)
      await user.clickButton('Kaydet', { within: modal })
      assert.equal(await waitForAlert(program, 'Çalma listesi eklendi.'), 'alert-success')

      await user.click(await user.link(NAME, { within: sidebar }))
      await user.until("/^\\/playlist\\/\\d+$/.test(location.pathname) && !!document.querySelector('[data-testid=playlist-empty]')")
      const [{ id }] = queryDatabase(environment, 'SELECT id FROM playlists WHERE name = ?', NAME)
      const stored = () =>
        queryDatabase(
          environment,
          'SELECT track_name, file_path, play_order FROM playlist_tracks WHERE playlist_id = ? ORDER BY play_order',
          id,
        )

      // Both files of the folder, picked together in one opening of the dialog,
      // land in the dialog's order.
      await user.clickButton('Ekle')
      await user.chooseAllIn(folder)
      assert.equal(await waitForAlert(program, '2 parça eklendi.'), 'alert-success')
      await user.until("document.querySelectorAll('[data-testid=track-row]').length === 2")
      assert.deepEqual(await program.execute(`return ${shownTracks}`), ['Ders Arasi', 'Sabah'])
      assert.deepEqual(stored(), [
        { track_name: 'Ders Arasi', file_path: files[1], play_order: 1 },
        { track_name: 'Sabah', file_path: files[0], play_order: 2 },
      ])

      // The second row's handle dragged onto the first row.
      const handles = await user.findAll('[data-testid=track-drag]')
      const rows = await user.findAll('[data-testid=track-row]')
      await user.drag(handles[1], rows[0])
      await user.until(`JSON.stringify(${shownTracks}) === '["Sabah","Ders Arasi"]'`)
      // The order is stored once the button is released.
      const reordered = await waitUntil(
        'the new order to be stored',
        () => {
          const tracks = stored()
          return { ok: tracks[0]?.track_name === 'Sabah', tracks }
        },
        { timeout: 10_000 },
      )
      assert.deepEqual(
        reordered.tracks.map((track) => [track.track_name, track.play_order]),
        [
          ['Sabah', 1],
          ['Ders Arasi', 2],
        ],
      )

      // Sabah, now first, is deleted after its question.
      const [sabahRow] = await user.findAll('[data-testid=track-row]')
      const [remove] = await user.findAll('[data-testid=track-delete]', { within: sabahRow })
      await user.click(remove)
      const question = await user.find('[data-testid=track-delete-question]')
      assert.match(await user.text(question), /Bu parçayı silmek istediğinizden emin misiniz\?/)
      await user.clickButton('Sil', { within: question })
      assert.equal(await waitForAlert(program, 'Parça silindi.'), 'alert-success')
      await user.until(`JSON.stringify(${shownTracks}) === '["Ders Arasi"]'`)
      assert.deepEqual(stored(), [{ track_name: 'Ders Arasi', file_path: files[1], play_order: 1 }])

      // A file in a folder whose name is not UTF-8 is refused as it is chosen,
      // named as the file manager shows it, and nothing is stored.
      await user.clickButton('Ekle')
      await user.chooseAllInOnlyFolderOf(oldParent)
      const refused = `Parça eklenirken bir hata oluştu. cannot use "${oldParent}/Zil\uFFFD/Sabah.mp3": its file name is not valid UTF-8`
      assert.equal(await waitForAlert(program, refused), 'alert-error')
      assert.deepEqual(stored(), [{ track_name: 'Ders Arasi', file_path: files[1], play_order: 1 }])
    },
  )
})
