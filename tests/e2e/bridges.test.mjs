// The page's bridges to the machine in the real program: the SQL binding on
// the bell database, the application-data folder, the file system below it
// (and nowhere else), sound files played from the local-file scheme, and the
// command channel's own answers and events.

import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { describe, test } from 'node:test'

import { SOUNDS_DIR, appDataDir, databasePath, invokeInPage, runInPage, waitForChannel } from './lib/fixtures.mjs'
import { programSession } from './lib/session.mjs'

const TIMEOUT = 60_000
const APP_DATA = 1

describe('bridges', { timeout: 5 * TIMEOUT }, () => {
  const session = programSession({ ready: waitForChannel })

  test('the SQL binding opens the bell database and reads back a row it wrote', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
    assert.equal(db, 'sqlite:vadariruzu.vu')
    await invokeInPage(program, 'plugin:sql|execute', {
      db,
      query: 'CREATE TABLE IF NOT EXISTS e2e_probe (id INTEGER PRIMARY KEY, label TEXT NOT NULL, amount INTEGER)',
      values: [],
    })
    // A value with a quote and non-ASCII letters, bound rather than spliced in.
    const label = "Öğle arası 'zil' çalışması"
    const written = await invokeInPage(program, 'plugin:sql|execute', {
      db,
      query: 'INSERT INTO e2e_probe (label, amount) VALUES (?, ?)',
      values: [label, 42],
    })
    assert.equal(written.rowsAffected, 1)
    assert.equal(typeof written.lastInsertId, 'number')
    const rows = await invokeInPage(program, 'plugin:sql|select', {
      db,
      query: 'SELECT id, label, amount FROM e2e_probe WHERE id = ?',
      values: [written.lastInsertId],
    })
    assert.deepEqual(rows, [{ id: written.lastInsertId, label, amount: 42 }])

    // The binding's file is the program's database in the application-data folder.
    assert.ok(fs.existsSync(databasePath(environment)), `${databasePath(environment)} exists`)
  })

  test('the application-data folder is resolved below XDG_DATA_HOME', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const folder = await invokeInPage(program, 'plugin:path|resolve_directory', { directory: APP_DATA })
    assert.equal(folder, appDataDir(environment))
    const joined = await invokeInPage(program, 'plugin:path|join', { paths: [folder, 'temp', 'x.txt'] })
    assert.equal(joined, path.join(appDataDir(environment), 'temp', 'x.txt'))
  })

  test('a file is written to and removed from the temp folder', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const folder = await invokeInPage(program, 'plugin:path|resolve_directory', { directory: APP_DATA })
    const temp = path.join(folder, 'temp')
    const file = path.join(temp, 'e2e-probe.bin')
    const bytes = Buffer.from([0, 1, 2, 250, 255, ...Buffer.from('zil çalıyor', 'utf8')])

    await invokeInPage(program, 'plugin:fs|mkdir', { path: temp, options: { recursive: true } })
    assert.equal(await invokeInPage(program, 'plugin:fs|exists', { path: file }), false)
    await invokeInPage(program, 'plugin:fs|write_file', { path: file, data: bytes.toString('base64') })
    assert.equal(await invokeInPage(program, 'plugin:fs|exists', { path: file }), true)
    assert.deepEqual(fs.readFileSync(file), bytes, 'the bytes on disk are the bytes the page wrote')

    await invokeInPage(program, 'plugin:fs|remove', { path: file, options: { recursive: false } })
    assert.equal(await invokeInPage(program, 'plugin:fs|exists', { path: file }), false)
    assert.equal(fs.existsSync(file), false)
  })

  test('the file system is refused outside the application-data folder', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const folder = appDataDir(environment)
    const outside = path.join(environment.folders.home, 'outside.txt')
    fs.writeFileSync(path.join(environment.folders.home, 'present.txt'), 'here')
    // Exists, so that only the scope check can stop a write into it.
    fs.mkdirSync(`${folder}-evil`, { recursive: true })
    const data = Buffer.from('not here').toString('base64')
    const cases = [
      { name: 'write_file to another folder', cmd: 'plugin:fs|write_file', args: { path: outside, data }, file: outside },
      {
        name: 'write_file that climbs out of the folder with ..',
        cmd: 'plugin:fs|write_file',
        args: { path: `${folder}/temp/../../../home/climbed.txt`, data },
        file: path.join(environment.folders.home, 'climbed.txt'),
      },
      {
        name: 'write_file next to the folder under a name that starts like it',
        cmd: 'plugin:fs|write_file',
        args: { path: `${folder}-evil/x.txt`, data },
        file: `${folder}-evil/x.txt`,
      },
      {
        name: 'exists on a file of another folder',
        cmd: 'plugin:fs|exists',
        args: { path: path.join(environment.folders.home, 'present.txt') },
      },
      {
        name: 'mkdir in another folder',
        cmd: 'plugin:fs|mkdir',
        args: { path: path.join(environment.folders.home, 'made'), options: { recursive: true } },
        file: path.join(environment.folders.home, 'made'),
      },
      // Not in the command table at all, even inside the folder.
      {
        name: 'write_text_file inside the folder',
        cmd: 'plugin:fs|write_text_file',
        args: { path: path.join(folder, 'temp', 't.txt'), data },
        file: path.join(folder, 'temp', 't.txt'),
      },
    ]
    for (const { name, cmd, args, file } of cases) {
      await assert.rejects(
        invokeInPage(program, cmd, args),
        (error) => {
          assert.ok(error.pageError, `${name}: rejected with a text`)
          return true
        },
        `${name} is refused`,
      )
      if (file) assert.equal(fs.existsSync(file), false, `${name}: nothing was written at ${file}`)
    }
    // The program keeps serving after the refusals.
    assert.equal(await invokeInPage(program, 'plugin:fs|exists', { path: path.join(folder, 'vadariruzu.vu') }), true)
  })

  test('the channel refuses unknown commands and bad arguments in its own words', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const cases = [
      { cmd: 'vacuum_bells', args: {}, error: 'Command vacuum_bells not found' },
      // Allowed to the page, but the shell has no plugin of that name.
      { cmd: 'plugin:image|new', args: {}, error: 'Command plugin:image|new not found' },
      { cmd: 'greet', args: {}, error: 'command greet missing required key name' },
      { cmd: 'plugin:event|listen', args: {}, error: 'command listen missing required key event' },
      {
        cmd: 'plugin:event|listen',
        args: { event: 'trigger-bell' },
        error: 'command listen missing required key handler',
      },
      {
        cmd: 'plugin:event|listen',
        args: { event: 'trigger-bell', handler: 'one' },
        error: 'invalid args `handler` for command `listen`: invalid type: string "one", expected u64',
      },
      {
        cmd: 'plugin:event|unlisten',
        args: { event: '', eventId: 1 },
        error: 'invalid args `event` for command `unlisten`: invalid value: string "", expected a non-empty string',
      },
      {
        cmd: 'plugin:event|emit',
        args: { event: 5 },
        error: 'invalid args `event` for command `emit`: invalid type: integer `5`, expected a string',
      },
    ]
    for (const { cmd, args, error } of cases) {
      await assert.rejects(invokeInPage(program, cmd, args), (refusal) => {
        assert.equal(refusal.pageError, error, `${cmd} ${JSON.stringify(args)}`)
        return true
      })
    }
  })

  test('an event the page emits reaches its listeners until they unlisten', { timeout: TIMEOUT }, async () => {
    const { program } = session
    const seen = await runInPage(
      program,
      `const ipc = window.__TZ_IPC__
       const first = []
       let firstArrived
       const firstDelivery = new Promise((resolve) => { firstArrived = resolve })
       const firstId = ipc.registerCallback((message) => { first.push(message); firstArrived() })
       await ipc.invoke('plugin:event|listen', { event: 'e2e-probe', handler: firstId })
       await ipc.invoke('plugin:event|emit', { event: 'e2e-probe', payload: { zil: 1 } })
       await firstDelivery
       await ipc.invoke('plugin:event|unlisten', { event: 'e2e-probe', eventId: firstId })
       // Both listeners of one emit are called in the same turn, so once the
       // second has its message the first would have had it too.
       let secondArrived
       const secondDelivery = new Promise((resolve) => { secondArrived = resolve })
       const secondId = ipc.registerCallback((message) => secondArrived(message))
       await ipc.invoke('plugin:event|listen', { event: 'e2e-probe', handler: secondId })
       await ipc.invoke('plugin:event|emit_to', { target: 'main', event: 'e2e-probe', payload: { zil: 2 } })
       const second = await secondDelivery
       await ipc.invoke('plugin:event|unlisten', { event: 'e2e-probe', eventId: secondId })
       return { first, firstId, second, secondId }`,
    )
    assert.deepEqual(seen.first, [{ event: 'e2e-probe', id: seen.firstId, payload: { zil: 1 } }])
    assert.deepEqual(seen.second, { event: 'e2e-probe', id: seen.secondId, payload: { zil: 2 } })
  })

  test('a sound in the data folder plays through the local-file scheme', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    const sounds = path.join(appDataDir(environment), 'sounds')
    fs.mkdirSync(sounds, { recursive: true })
    const file = path.join(sounds, 'e2e breeze (copy).mp3')
    fs.copyFileSync(path.join(SOUNDS_DIR, 'breeze.mp3'), file)

    const played = await runInPage(
      program,
      `const [file] = args
       const address = 'asset://localhost/' + encodeURIComponent(file)
       const response = await fetch(address)
       if (!response.ok) throw new Error('fetch ' + address + ' answered ' + response.status)
       const blob = await response.blob()
       const audio = new Audio(URL.createObjectURL(blob))
       window.__tzProbeAudio = audio
       await audio.play()
       // The sound server's stream takes a moment to start: the time may
       // stand still for a second before it moves on.
       const times = []
       for (let i = 0; i < 40 && !(times.length > 1 && times.at(-1) >= times[0] + 0.5); i++) {
         await new Promise((resolve) => setTimeout(resolve, 250))
         if (audio.currentTime > 0) times.push(audio.currentTime)
       }
       audio.pause()
       return { size: blob.size, type: blob.type, times, paused: audio.paused, error: audio.error && audio.error.code }`,
      file,
    )
    assert.equal(played.size, fs.statSync(file).size, 'the whole file was served')
    assert.equal(played.error, null)
    assert.ok(played.times.length >= 2, `currentTime moved: ${JSON.stringify(played)}`)
    assert.ok(played.times.at(-1) >= played.times[0] + 0.5, `currentTime advances: ${JSON.stringify(played.times)}`)
  })
})
