// The Debian package as a school PC gets it: its file list and control
// fields, the desktop entry and metainfo through the desktop's own
// validators, and the program unpacked from it, started beside the version
// service from the same package the way the session's socket unit starts
// it, up to its home page and a bell that rings. Nothing of the build folder
// is used, so a file the package lacks fails here.
//
// The package is TZ_PACKAGE, or else the newest .deb beside the program
// under test (scripts/build.sh makes it there).

import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'
import { after, before, describe, test } from 'node:test'

import { binaryPath } from './lib/harness.mjs'
import {
  APP_IDENTIFIER,
  databasePath,
  installRingRecorder,
  invokeInPage,
  ringRecord,
  scheduleEntryBell,
  setSink,
  sinkState,
  sleep,
  usableMinute,
  writeDatabase,
} from './lib/fixtures.mjs'
import { programSession, startSession } from './lib/session.mjs'

const execFileAsync = promisify(execFile)
const TIMEOUT = 120_000
const BELL_SECONDS = 6
const MINUTE_BUDGET_MS = 15_000

function packagePath() {
  if (process.env.TZ_PACKAGE) return path.resolve(process.env.TZ_PACKAGE)
  const folder = path.dirname(binaryPath())
  const debs = fs
    .readdirSync(folder)
    .filter((name) => name.endsWith('.deb'))
    .map((name) => path.join(folder, name))
    .sort((a, b) => fs.statSync(b).mtimeMs - fs.statSync(a).mtimeMs)
  if (debs.length === 0) throw new Error(`no Debian package in ${folder}: make it with scripts/build.sh, or set TZ_PACKAGE`)
  return debs[0]
}

async function run(command, args, options = {}) {
  return (await execFileAsync(command, args, { maxBuffer: 16 * 1024 * 1024, ...options })).stdout
}

/** The control fields of a package, by name. */
async function controlFields(deb) {
  const fields = {}
  let last
  for (const line of (await run('dpkg-deb', ['-f', deb])).split('\n')) {
    if (/^\s/.test(line) && last) fields[last] += `\n${line.trim()}`
    else if (/^[\w-]+:/.test(line)) {
      last = line.slice(0, line.indexOf(':'))
      fields[last] = line.slice(line.indexOf(':') + 1).trim()
    }
  }
  return fields
}

/** Every entry of the data archive: path without "./", kind and, for links, the target. */
async function dataEntries(deb) {
  return (await run('dpkg-deb', ['-c', deb]))
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [mode, , , , , ...rest] = line.split(/\s+/)
      const name = rest.join(' ')
      const [file, target] = name.split(' -> ')
      return { kind: mode[0], mode, path: file.replace(/^\.\//, '').replace(/\/$/, ''), target }
    })
}

/**
 * The package that installed a library file. dpkg knows each file by the
 * path its package ships, which may be the /lib or the /usr/lib form of it.
 */
async function packageOwning(file) {
  const real = fs.realpathSync(file)
  const forms = new Set([file, real, ...[file, real].map((form) => form.replace(/^\/usr\/lib\//, '/lib/'))])
  for (const form of forms) {
    try {
      return (await run('dpkg-query', ['-S', form])).split(':')[0]
    } catch {
      // Not known to dpkg by this form.
    }
  }
  throw new Error(`no package owns ${file}`)
}

/** One key of a unit or desktop file's text. */
function key(text, name) {
  return text.match(new RegExp(`^${name}=(.*)$`, 'm'))?.[1]
}

let deb
let unpacked

before(async () => {
  deb = packagePath()
  unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-package-'))
  await run('dpkg-deb', ['-x', deb, unpacked])
  await run('dpkg-deb', ['-e', deb, path.join(unpacked, 'DEBIAN')])
})

after(() => {
  if (unpacked) fs.rmSync(unpacked, { recursive: true, force: true })
})

const UNIT = 'tavrel-zil-version'
const HOME_SHOWN =
  "location.pathname === '/' && !document.querySelector('[data-testid=splash]') && !!document.querySelector('[data-testid=sidebar]') && !!document.querySelector('[data-testid=home-clock]')"

/** The version service's answer to a program, asked through the program's own HTTP client. */
async function versionAnswer(program) {
  const rid = await invokeInPage(program, 'plugin:http|fetch', {
    method: 'GET',
    url: 'http://127.0.0.1:53270/api/bells/getversion/v2',
    headers: [['RirizeZori', 'true']],
    data: null,
  })
  const head = await invokeInPage(program, 'plugin:http|fetch_send', { rid })
  const body = Buffer.from(await invokeInPage(program, 'plugin:http|fetch_read_body', { rid }), 'base64').toString('utf8')
  return { status: head.status, body: JSON.parse(body) }
}

describe('the Debian package', () => {
  test('holds the program, its desktop entry, theme icons, metainfo and version service', async () => {
    const entries = await dataEntries(deb)
    const files = entries.filter((entry) => entry.kind !== 'd')
    assert.deepEqual(
      files.map((entry) => `${entry.kind} ${entry.path}${entry.target ? ` -> ${entry.target}` : ''}`).sort(),
      [
        '- usr/bin/TavrelZil',
        `- usr/lib/systemd/system/${UNIT}.service`,
        `- usr/lib/systemd/system/${UNIT}.socket`,
        '- usr/libexec/tavrel-zil/version-service',
        `- usr/share/applications/${APP_IDENTIFIER}.desktop`,
        '- usr/share/doc/tavrel-zil/changelog.Debian.gz',
        '- usr/share/doc/tavrel-zil/copyright',
        '- usr/share/lintian/overrides/tavrel-zil',
        '- usr/share/man/man1/TavrelZil.1.gz',
        `- usr/share/icons/hicolor/128x128/apps/${APP_IDENTIFIER}.png`,
        `- usr/share/icons/hicolor/256x256/apps/${APP_IDENTIFIER}.png`,
        `- usr/share/icons/hicolor/32x32/apps/${APP_IDENTIFIER}.png`,
        `- usr/share/metainfo/${APP_IDENTIFIER}.metainfo.xml`,
      ].sort(),
    )
    for (const program of ['usr/bin/TavrelZil', 'usr/libexec/tavrel-zil/version-service']) {
      assert.equal(entries.find((entry) => entry.path === program).mode, '-rwxr-xr-x', program)
    }
    // Each theme icon is the bundle icon of its size.
    for (const size of [32, 128, 256]) {
      const png = fs.readFileSync(path.join(unpacked, `usr/share/icons/hicolor/${size}x${size}/apps/${APP_IDENTIFIER}.png`))
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size} px icon`)
    }

    const fields = await controlFields(deb)
    assert.equal(fields.Package, 'tavrel-zil')
    assert.equal(fields.Version, '2.1.0-1')
    assert.equal(fields.Maintainer, 'Sodrin Yazılım <tavrel-zil@sodrin.invalid>')
    for (const line of fields.Description.split('\n'))
      assert.ok(line.length <= 80, `a description line of ${line.length} characters: ${line}`)
    assert.equal(fields.Architecture, (await run('dpkg', ['--print-architecture'])).trim())
    assert.match(fields.Description, /^Tavrel Zil/)
    const depends = fields.Depends.split(',').map((item) => item.trim().split(/[\s(]/)[0])
    for (const library of ['libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsoup-3.0-0', 'libpulse0', 'libsqlite3-0', 'libc6']) {
      assert.ok(depends.includes(library), `Depends names ${library}: ${fields.Depends}`)
    }
    // Computed from the programs: every library either of them loads comes
    // from a package the package depends on.
    for (const program of ['usr/bin/TavrelZil', 'usr/libexec/tavrel-zil/version-service']) {
      const needed = [...(await run('objdump', ['-p', path.join(unpacked, program)])).matchAll(/NEEDED\s+(\S+)/g)].map(([, name]) => name)
      assert.ok(needed.length > 0, program)
      const cache = await run('/sbin/ldconfig', ['-p'])
      for (const library of needed) {
        const file = cache.match(new RegExp(`^\\s+${library.replace(/[.+]/g, '\\$&')} \\([^)]*\\) => (\\S+)$`, 'm'))?.[1]
        assert.ok(file, `${library} of ${program} is on this system`)
        const owner = await packageOwning(file)
        assert.ok(depends.includes(owner), `${library} of ${program} comes from ${owner}, which Depends names: ${fields.Depends}`)
      }
    }
  })

  test('its desktop entry, metainfo, units and maintainer scripts pass their checks', async () => {
    const entryFile = path.join(unpacked, `usr/share/applications/${APP_IDENTIFIER}.desktop`)
    await run('desktop-file-validate', [entryFile])
    const entry = fs.readFileSync(entryFile, 'utf8')
    assert.equal(key(entry, 'Name'), 'Tavrel Zil')
    assert.equal(key(entry, 'Exec'), 'TavrelZil')
    assert.equal(key(entry, 'Icon'), APP_IDENTIFIER)
    assert.match(key(entry, 'Categories'), /(^|;)Education;/)

    const metainfo = path.join(unpacked, `usr/share/metainfo/${APP_IDENTIFIER}.metainfo.xml`)
    await run('appstreamcli', ['validate', '--no-net', metainfo])
    const xml = fs.readFileSync(metainfo, 'utf8')
    assert.match(xml, new RegExp(`<id>${APP_IDENTIFIER.replaceAll('.', '\\.')}</id>`))
    assert.match(xml, new RegExp(`<launchable type="desktop-id">${APP_IDENTIFIER.replaceAll('.', '\\.')}\\.desktop</launchable>`))
    assert.match(xml, /<developer_name>Sodrin Yazılım<\/developer_name>/)

    // One socket for the whole PC, as a system unit: a user's socket would
    // belong to the first session that opened it and end with it.
    const units = path.join(unpacked, 'usr/lib/systemd/system')
    const socket = fs.readFileSync(path.join(units, `${UNIT}.socket`), 'utf8')
    assert.equal(key(socket, 'ListenStream'), '127.0.0.1:53270')
    assert.equal(key(socket, 'WantedBy'), 'sockets.target')
    const service = fs.readFileSync(path.join(units, `${UNIT}.service`), 'utf8')
    assert.equal(key(service, 'ExecStart'), '/usr/libexec/tavrel-zil/version-service')
    assert.equal(key(service, 'DynamicUser'), 'yes')
    assert.equal(key(service, 'User'), undefined, 'no user of its own')
    // systemd's own check of the two units as system units, with the service
    // pointing at the unpacked program and the manual page they name looked
    // up in the package; it needs no running systemd, and warns about every
    // key it does not know.
    const check = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-units-'))
    try {
      fs.writeFileSync(path.join(check, `${UNIT}.socket`), socket)
      fs.writeFileSync(path.join(check, `${UNIT}.service`), service.replace(/^ExecStart=/m, `ExecStart=${unpacked}`))
      const { stdout, stderr } = await execFileAsync(
        'systemd-analyze',
        ['--system', 'verify', path.join(check, `${UNIT}.socket`), path.join(check, `${UNIT}.service`)],
        { env: { ...process.env, MANPATH: path.join(unpacked, 'usr/share/man') } },
      )
      assert.equal(`${stdout}${stderr}`, '', 'systemd finds nothing to say about the units')
    } finally {
      fs.rmSync(check, { recursive: true, force: true })
    }

    for (const script of ['preinst', 'postinst', 'prerm', 'postrm']) {
      await run('sh', ['-n', path.join(unpacked, 'DEBIAN', script)])
    }
  })

  test('its maintainer scripts enable the socket for the whole PC, mask it on removal and forget it on purge', async () => {
    // The scripts run as dpkg runs them for an installation into another
    // root (DPKG_ROOT), with Debian's own deb-systemd-helper: it changes
    // only that root and starts nothing.
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'tz-root-'))
    try {
      await run('dpkg-deb', ['-x', deb, root])
      const script = (name, ...args) =>
        run('sh', [path.join(unpacked, 'DEBIAN', name), ...args], {
          env: { ...process.env, DPKG_ROOT: root, DPKG_MAINTSCRIPT_PACKAGE: 'tavrel-zil', DPKG_MAINTSCRIPT_NAME: name },
        })
      const links = () => {
        const found = {}
        const walk = (folder) => {
          for (const entry of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
            const name = path.join(folder, entry.name)
            if (entry.isDirectory()) walk(name)
            else if (entry.isSymbolicLink()) found[name] = fs.readlinkSync(path.join(root, name))
          }
        }
        if (fs.existsSync(path.join(root, 'etc'))) walk('etc')
        return found
      }
      const enabled = { [`etc/systemd/system/sockets.target.wants/${UNIT}.socket`]: `/usr/lib/systemd/system/${UNIT}.socket` }
      const masked = { [`etc/systemd/system/${UNIT}.socket`]: '/dev/null' }

      await script('preinst', 'install')
      await script('postinst', 'configure', '')
      assert.deepEqual(links(), enabled, 'installed: the socket is enabled for the system')
      await script('prerm', 'remove')
      for (const unit of ['socket', 'service']) fs.rmSync(path.join(root, `usr/lib/systemd/system/${UNIT}.${unit}`))
      await script('postrm', 'remove')
      assert.deepEqual(links(), { ...enabled, ...masked }, 'removed: masked, so nothing left behind can start it')
      await run('dpkg-deb', ['-x', deb, root])
      await script('preinst', 'install', '2.1.0-1')
      await script('postinst', 'configure', '2.1.0-1')
      assert.deepEqual(links(), enabled, 'installed again: unmasked and enabled')
      await script('prerm', 'remove')
      await script('postrm', 'remove')
      await script('postrm', 'purge')
      assert.deepEqual(links(), {}, 'purged: nothing of the socket is left')
    } finally {
      fs.rmSync(root, { recursive: true, force: true })
    }
  })

  test("passes Debian's own checker without an error or a warning", { timeout: TIMEOUT }, async () => {
    // Overrides the package carries, each with its reason, are honoured;
    // lintian prints every tag it found, so a failure names them.
    try {
      await run('lintian', ['--fail-on', 'error,warning', '--tag-display-limit', '0', deb])
    } catch (error) {
      assert.fail(`lintian: ${error.stdout}${error.stderr}`)
    }
  })
})

describe('the program from the package', { timeout: 4 * TIMEOUT }, () => {
  // The version service from the package, in place of the stand-in, started
  // as its system socket unit says and outside every program's session, as
  // systemd starts it for the whole PC: the socket is opened first and
  // handed over on the first request.
  let service

  before(async () => {
    const units = path.join(unpacked, 'usr/lib/systemd/system')
    const listen = key(fs.readFileSync(path.join(units, `${UNIT}.socket`), 'utf8'), 'ListenStream')
    const start = key(fs.readFileSync(path.join(units, `${UNIT}.service`), 'utf8'), 'ExecStart')
    service = spawn('systemd-socket-activate', ['-l', listen, path.join(unpacked, start)], {
      detached: true,
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    service.output = ''
    for (const stream of [service.stdout, service.stderr]) stream.setEncoding('utf8').on('data', (text) => (service.output += text))
    for (let i = 0; i < 100 && !service.output.includes('Listening on'); i++) await sleep(50)
    assert.match(service.output, /Listening on 127\.0\.0\.1:53270/, `the version socket is open; the activator said: ${service.output}`)
  })

  after(() => {
    if (process.env.TZ_E2E_VERBOSE) console.log(`--- service output ---\n${service?.output}`)
    try {
      if (service) process.kill(-service.pid, 'SIGTERM')
    } catch {
      // Already gone.
    }
  })

  const prepare = (environment) =>
    writeDatabase(databasePath(environment), {
      settings: true,
      bells: [{ type: 'entry', filepath: 'public/sounds/breeze.mp3', volume: 90, duration: BELL_SECONDS, active: 1 }],
    })
  const packaged = () => ({ program: { binary: path.join(unpacked, 'usr/bin/TavrelZil') }, prepare })
  const session = programSession(packaged)

  test('passes the version gate on the packaged service, shows its home page and rings a bell', { timeout: TIMEOUT }, async () => {
    const { environment, program } = session
    await program.waitForScript(HOME_SHOWN, { timeout: 30_000 })
    assert.match(service.output, /version service listening on http:\/\/127\.0\.0\.1:53270\//, 'the packaged service answered')

    await setSink(environment, { muted: true, volume: 30 })
    await installRingRecorder(program)
    const minute = await usableMinute(MINUTE_BUDGET_MS)
    assert.equal(await scheduleEntryBell(program, { day: minute.day, time: minute.text }), '1 zil zamanı yüklendi.')

    const deadline = Date.now() + 10_000
    let seen
    while (Date.now() < deadline) {
      const record = await ringRecord(program)
      const sink = await sinkState(environment)
      seen = { overlay: record.overlay.find((state) => state.shown), audio: record.audio, sink }
      if (seen.overlay && seen.audio?.currentTime > 0.3 && !sink.muted && sink.volume === 80) break
      await sleep(100)
    }
    assert.equal(seen.overlay?.title, 'Zil Çalıyor', JSON.stringify(seen))
    assert.ok(seen.audio?.currentTime > 0.3 && !seen.audio.paused, `the bell sounds: ${JSON.stringify(seen.audio)}`)
    assert.deepEqual(seen.sink, { muted: false, volume: 80 })
  })

  test(
    'after the executable is replaced under it, as an upgrade does, start at login names the installed file',
    { timeout: TIMEOUT },
    async () => {
      const { environment, program } = session
      const executable = path.join(unpacked, 'usr/bin/TavrelZil')
      // dpkg writes the new file beside the old one and renames it over it.
      fs.copyFileSync(executable, `${executable}.dpkg-new`)
      fs.renameSync(`${executable}.dpkg-new`, executable)

      await invokeInPage(program, 'plugin:autostart|enable', {})
      const entry = fs.readFileSync(path.join(environment.folders.config, 'autostart', `${APP_IDENTIFIER}.desktop`), 'utf8')
      assert.equal(key(entry, 'Exec'), `"${executable}"`)
      assert.equal(await invokeInPage(program, 'plugin:autostart|is_enabled', {}), true)
    },
  )

  test("a second session's program is answered, and still is once the first session has ended", { timeout: TIMEOUT }, async () => {
    const second = await startSession(packaged())
    try {
      for (const program of [session.program, second.program]) await program.waitForScript(HOME_SHOWN, { timeout: 30_000 })
      await session.stop()
      // The second program's next question goes through its own native
      // HTTP client, as the version gate's does.
      const answer = await versionAnswer(second.program)
      assert.deepEqual(answer, { status: 200, body: { version: '2.1.0' } })
      assert.equal(await second.program.execute('return location.pathname'), '/')
    } finally {
      await second.stop()
    }
  })
})
