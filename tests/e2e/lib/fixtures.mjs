// Bell databases written before the program starts, the bell minutes the
// tests aim at, the stand-in of the maker's version service, and the sound
// server's view of the null sink.
//
// The tables are created with the very CREATE statements of the web
// application (ui/db/schema.ts, read as text), so a file written here is the
// file the program itself would have made.

import { execFile, execFileSync } from 'node:child_process'
import fs from 'node:fs'
import { createRequire } from 'node:module'
import path from 'node:path'
import { promisify } from 'node:util'

import { createMakerService } from '../../../tools/maker-service/server.mjs'

const execFileAsync = promisify(execFile)
const root = path.resolve(import.meta.dirname, '../../..')
const requireFromUi = createRequire(path.join(root, 'ui', 'package.json'))

export const APP_IDENTIFIER = 'com.sodrin.zil'
export const DATABASE_NAME = 'vadariruzu.vu'
export const NULL_SINK = 'tz_null'
export const SOUNDS_DIR = path.join(root, 'public', 'sounds')
// The web application's API_DOMAIN at build time: the stand-in must listen
// where the compiled-in address points.
export const MAKER_SERVICE_PORT = 53270
// The order in which the web application's seeding inserts the kinds.
export const BELL_TYPE_NAMES = ['entry', 'exit', 'teacher', 'ceremony', 'silent']

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/** The application-data folder of an environment, as the program resolves it. */
export function appDataDir(environment) {
  return path.join(environment.folders.data, APP_IDENTIFIER)
}

export function databasePath(environment) {
  return path.join(appDataDir(environment), DATABASE_NAME)
}

/** Every `export const CREATE_… = \`…\`` statement of the web application's schema, in file order. */
export function schemaStatements() {
  const text = fs.readFileSync(path.join(root, 'ui', 'db', 'schema.ts'), 'utf8')
  // A statement may take a value from a constant of the same file, `${NAME}`.
  const constants = new Map([...text.matchAll(/^export const (\w+) = (\d+|'[^'\n]*')$/gm)].map(([, name, value]) => [name, value]))
  const withConstants = (sql) =>
    sql.replace(/\$\{(\w+)\}/g, (_, name) => {
      if (!constants.has(name)) throw new Error(`ui/db/schema.ts: no constant ${name} for the CREATE statements`)
      return constants.get(name).replace(/^'|'$/g, '')
    })
  const statements = [...text.matchAll(/export const (CREATE_\w+) = `([^`]+)`/g)].map(([, name, sql]) => ({
    name,
    sql: withConstants(sql),
  }))
  if (statements.length !== 7) {
    throw new Error(`expected the seven CREATE statements in ui/db/schema.ts, found ${statements.length}`)
  }
  return statements
}

function openSqlite(file) {
  const Database = requireFromUi('better-sqlite3')
  return new Database(file)
}

export const DEFAULT_SETTINGS = {
  institution_name: 'Tavrel Test Okulu',
  authorized_person: 'Ayşe Yılmaz',
  city: 'Ankara',
  province: 'Ankara',
  district: 'Çankaya',
  address: 'Atatürk Bulvarı 1',
  phone: '0312 000 00 00',
  email: 'okul@example.org',
}

/**
 * Writes a bell database: every table of the schema, the five bell kinds,
 * the given bells (`{ type, filepath, volume, duration, active, readonly }`),
 * periods (`{ day, row, active, entry, exit, teacher, music }`) and, when
 * `settings` is given (true or a record), the institution's settings row.
 */
export function writeDatabase(file, { bells = [], periods = [], settings } = {}) {
  fs.mkdirSync(path.dirname(file), { recursive: true })
  const db = openSqlite(file)
  try {
    for (const { sql } of schemaStatements()) db.exec(sql)
    const insertType = db.prepare('INSERT OR IGNORE INTO bell_types (name) VALUES (?)')
    for (const name of BELL_TYPE_NAMES) insertType.run(name)
    const typeId = db.prepare('SELECT id FROM bell_types WHERE name = ?').pluck()
    const insertBell = db.prepare(
      'INSERT INTO bells (type_id, readonly, filepath, volume, duration, active, original_filename) VALUES (?, ?, ?, ?, ?, ?, ?)',
    )
    for (const bell of bells) {
      insertBell.run(
        typeId.get(bell.type),
        bell.readonly ?? 1,
        bell.filepath,
        bell.volume ?? 80,
        bell.duration ?? 15,
        bell.active ?? 1,
        bell.originalFilename ?? null,
      )
    }
    const insertPeriod = db.prepare(
      'INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast) VALUES (?, ?, ?, ?, ?, ?, ?)',
    )
    for (const period of periods) {
      insertPeriod.run(
        period.day,
        period.row,
        period.active ?? 1,
        period.entry ?? '',
        period.teacher ?? '',
        period.exit ?? '',
        period.music ?? 0,
      )
    }
    if (settings) {
      const record = { ...DEFAULT_SETTINGS, ...(settings === true ? {} : settings) }
      db.prepare(
        `INSERT INTO app_settings (id, institution_name, authorized_person, city, province, district, address, phone, email)
         VALUES (1, @institution_name, @authorized_person, @city, @province, @district, @address, @phone, @email)`,
      ).run(record)
    }
  } finally {
    db.close()
  }
}

/** Runs one statement against a database file the program may have open (WAL). */
export function runStatement(file, sql, ...values) {
  const db = openSqlite(file)
  try {
    db.pragma('busy_timeout = 10000')
    return db.prepare(sql).run(...values)
  } finally {
    db.close()
  }
}

const pad = (value) => String(value).padStart(2, '0')

/**
 * A minute of the local clock as the scheduler reads it: its start, the
 * weekday (0 = Monday … 6 = Sunday), the hour and minute, and its "HH:MM".
 */
export function clockMinute(start) {
  const date = new Date(start)
  date.setSeconds(0, 0)
  const weekday = date.getDay()
  return {
    start: date.getTime(),
    end: date.getTime() + 60_000,
    day: weekday === 0 ? 6 : weekday - 1,
    hour: date.getHours(),
    minute: date.getMinutes(),
    text: `${pad(date.getHours())}:${pad(date.getMinutes())}`,
  }
}

/** The minute `offset` minutes after the one holding `time`. */
export function minuteAfter(time, offset) {
  const date = new Date(time)
  date.setSeconds(0, 0)
  date.setMinutes(date.getMinutes() + offset)
  return clockMinute(date.getTime())
}

/**
 * The minute to ring a bell in when the work that must happen inside it
 * needs `needed` ms: the current one when enough of it is left, otherwise
 * the next one, after waiting for it to begin.
 */
export async function usableMinute(needed) {
  const now = Date.now()
  const current = clockMinute(now)
  if (current.end - now >= needed) return current
  const next = minuteAfter(now, 1)
  await sleep(Math.max(0, next.start - Date.now()) + 50)
  return next
}

/**
 * The stand-in of the maker's version service on the compiled-in address.
 * It fails at once, with the reason, when the port is taken (another run on
 * this machine), rather than letting the gate talk to a stranger.
 */
export async function startMakerService({ version = '2.1.0', mode = 'json' } = {}) {
  const service = createMakerService({ version, mode })
  await new Promise((resolve, reject) => {
    service.server.once('error', (error) =>
      reject(new Error(`the maker-service stand-in cannot listen on 127.0.0.1:${MAKER_SERVICE_PORT}: ${error.message}`)),
    )
    service.server.listen(MAKER_SERVICE_PORT, '127.0.0.1', resolve)
  })
  return {
    ...service,
    stop: () =>
      new Promise((resolve) => {
        service.server.close(() => resolve())
        service.server.closeAllConnections()
      }),
  }
}

/** The null sink's mute flag and volume in percent, read from the private sound server. */
export async function sinkState(environment) {
  const [{ stdout: mute }, { stdout: volume }] = await Promise.all([
    execFileAsync('pactl', ['get-sink-mute', NULL_SINK], { env: environment.env }),
    execFileAsync('pactl', ['get-sink-volume', NULL_SINK], { env: environment.env }),
  ])
  const muted = /Mute:\s*yes/.test(mute)
  const percents = [...volume.matchAll(/(\d+)%/g)].map(([, value]) => Number(value))
  if (!/Mute:\s*(yes|no)/.test(mute) || percents.length === 0) {
    throw new Error(`unreadable sink state: ${mute.trim()} / ${volume.trim()}`)
  }
  return { muted, volume: Math.max(...percents) }
}

/** How many of the sound server's streams are playing (not corked) now. */
export async function playingStreams(environment) {
  const { stdout } = await execFileAsync('pactl', ['list', 'sink-inputs'], { env: environment.env })
  return stdout.split(/^Sink Input #/m).filter((block) => /Corked: no/.test(block)).length
}

export async function setSink(environment, { muted, volume }) {
  if (volume !== undefined) {
    await execFileAsync('pactl', ['set-sink-volume', NULL_SINK, `${volume}%`], { env: environment.env })
  }
  if (muted !== undefined) {
    await execFileAsync('pactl', ['set-sink-mute', NULL_SINK, muted ? '1' : '0'], { env: environment.env })
  }
}

/** Program options that hand the test's own time zone on, so both sides read the same local clock. */
export function programOptions(extra = {}) {
  const env = { ...(extra.env ?? {}) }
  if (process.env.TZ) env.TZ = process.env.TZ
  return { ...extra, env }
}

/** Count of the lines of `text` that equal `line` exactly. */
export function countLines(text, line) {
  return text.split('\n').filter((candidate) => candidate.trimEnd() === line).length
}

/**
 * Page script that collects every "trigger-bell" delivery into
 * window.__tzBells through the page's own event channel, and resolves
 * once subscribed.
 */
export const INSTALL_BELL_LISTENER = `
  const done = arguments[arguments.length - 1]
  window.__tzBells = []
  const id = window.__TZ_IPC__.registerCallback((message) => {
    window.__tzBells.push({
      at: Date.now(),
      event: message && message.event,
      keys: Object.keys((message && message.payload) || {}),
      payload: message && message.payload,
    })
  })
  window.__TZ_IPC__.invoke('plugin:event|listen', { event: 'trigger-bell', handler: id })
    .then(() => done({ id }), (error) => done({ error: String(error) }))`

/** Page script: invokes a command and answers {value} or {error}. */
export const INVOKE = `
  const [cmd, args, done] = arguments
  window.__TZ_IPC__.invoke(cmd, args).then((value) => done({ value }), (error) => done({ error: String(error) }))`

/**
 * Runs the body of an async function in the page with `args` as its
 * arguments; answers what it returns and rethrows what it throws, with the
 * page's error text.
 */
export async function runInPage(program, body, ...args) {
  const answer = await program.executeAsync(
    `const done = arguments[arguments.length - 1]
     const args = Array.prototype.slice.call(arguments, 0, -1)
     ;(async function () { ${body} }).apply(null, args)
       .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.message ? error.message : error) }))`,
    ...args,
  )
  if (answer && 'error' in answer) throw new Error(`page script failed: ${answer.error}`)
  return answer?.value
}

/** Waits until the page's command channel is there. */
export function waitForChannel(program) {
  return program.waitForScript("typeof window.__TZ_IPC__?.invoke === 'function'", { timeout: 20_000 })
}

/** The page's command channel, as an async call from the test: answers the value or throws the error text. */
export async function invokeInPage(program, cmd, args = {}) {
  const answer = await program.executeAsync(INVOKE, cmd, args)
  if ('error' in answer) {
    const error = new Error(`${cmd} was refused: ${answer.error}`)
    error.pageError = answer.error
    throw error
  }
  return answer.value
}

// What a bell does in the page, recorded from inside it: every audio element
// that is told to play (the player's element is not in the document, so the
// play call itself is watched) and every change of the countdown overlay,
// each with its wall-clock time.

export const INSTALL_RING_RECORDER = `
  if (window.__tzRing) return
  const ring = { plays: [], overlay: [], audio: null }
  window.__tzRing = ring
  const play = HTMLMediaElement.prototype.play
  HTMLMediaElement.prototype.play = function (...args) {
    // A sound's address holds the whole sound; its head names its kind.
    const entry = { at: Date.now(), playingAt: null, movedAt: null, pausedAt: null, outcome: 'pending', src: (this.currentSrc || this.src).slice(0, 40) }
    ring.plays.push(entry)
    ring.audio = this
    this.addEventListener('playing', () => { entry.playingAt ??= Date.now() }, { once: true })
    this.addEventListener('pause', () => { entry.pausedAt ??= Date.now() }, { once: true })
    // The first position the element reports may stand still while the
    // sound server's stream starts; the sound runs once it moves on.
    let firstTime = null
    const moved = () => {
      if (this.currentTime <= 0) return
      if (firstTime === null) firstTime = this.currentTime
      else if (this.currentTime > firstTime) {
        entry.movedAt = Date.now()
        this.removeEventListener('timeupdate', moved)
      }
    }
    this.addEventListener('timeupdate', moved)
    // When a sound never starts, how its call ended tells a refusal
    // (NotAllowedError) from a pause that cut it short (AbortError) from a
    // call the element never answered.
    const started = play.apply(this, args)
    started.then(
      () => { entry.outcome = 'resolved' },
      (error) => { entry.outcome = \`rejected: \${error.name}: \${error.message}\` },
    )
    return started
  }
  const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null
  let last = ''
  const look = () => {
    const shown = document.querySelector('[data-testid="bell-overlay"]') !== null
    const state = shown
      ? {
          shown,
          title: text('[data-testid="bell-overlay-title"]'),
          type: text('[data-testid="bell-overlay-type"]'),
          remaining: text('[data-testid="bell-overlay-remaining"]'),
        }
      : { shown }
    const key = JSON.stringify(state)
    if (key !== last) {
      last = key
      ring.overlay.push({ at: Date.now(), ...state })
    }
  }
  new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true })
  look()`

export async function installRingRecorder(program) {
  await runInPage(program, INSTALL_RING_RECORDER)
}

/** The recorder's entries, the played element's time and state, and the page's clock. */
export function ringRecord(program) {
  return runInPage(
    program,
    `const ring = window.__tzRing
     return {
       now: Date.now(),
       plays: ring.plays,
       overlay: ring.overlay,
       audio: ring.audio && { currentTime: ring.audio.currentTime, paused: ring.audio.paused, ended: ring.audio.ended, volume: ring.audio.volume },
     }`,
  )
}

/**
 * Puts an active period into the timetable through the page's own SQL
 * binding, as the hours page saves one, and refreshes the native schedule.
 * Answers the refresh's text.
 */
export async function scheduleEntryBell(program, { day, row = 1, time, music = 0 }) {
  const db = await invokeInPage(program, 'plugin:sql|load', { db: 'sqlite:vadariruzu.vu' })
  await invokeInPage(program, 'plugin:sql|execute', {
    db,
    query: `INSERT INTO schedule_times (day_of_week, row_number, is_active, entry_time, teacher_time, exit_time, music_broadcast)
            VALUES (?, ?, 1, ?, '', '', ?)
            ON CONFLICT (day_of_week, row_number) DO UPDATE SET is_active = 1, entry_time = excluded.entry_time`,
    values: [day, row, time, music],
  })
  return invokeInPage(program, 'refresh_schedule', {})
}

/**
 * Writes an MP3 of white noise lasting `minutes` (128 kbit/s constant, about
 * 0.96 MB a minute): ten seconds are encoded once and the frames repeated,
 * which takes well under a second however long the track. The encoder
 * writes no header that counts the frames, so a player takes the length
 * from the file's size, as it does for a long recording cut from the radio.
 */
export function writeNoiseMp3(file, minutes) {
  const PIECE_SECONDS = 10
  const noise = Buffer.alloc(44_100 * 2 * 2 * PIECE_SECONDS)
  // Quiet noise, from a fixed seed so that every run plays the same file.
  let state = 0x2545f491
  for (let i = 0; i < noise.length; i += 2) {
    state ^= state << 13
    state ^= state >>> 17
    state ^= state << 5
    noise.writeInt16LE((state % 4096) | 0, i)
  }
  const piece = execFileSync(
    'lame',
    ['--quiet', '-r', '-s', '44.1', '--bitwidth', '16', '--signed', '--little-endian', '-m', 's', '--cbr', '-b', '128', '-t', '-', '-'],
    { input: noise, maxBuffer: 16 * 1024 * 1024, stdio: ['pipe', 'pipe', 'pipe'] },
  )
  const out = fs.openSync(file, 'w')
  try {
    for (let written = 0; written < minutes * 60; written += PIECE_SECONDS) fs.writeSync(out, piece)
  } finally {
    fs.closeSync(out)
  }
}
