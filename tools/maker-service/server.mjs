#!/usr/bin/env node
// A stand-in for the maker's version service, for development and tests only.
// It answers the version request of the online gate on a loopback address
// and can be told to answer badly, so that every page of the gate can be
// reached without the real service.
//
//   node tools/maker-service/server.mjs [--host 127.0.0.1] [--port 53270]
//        [--version 2.1.0] [--mode json|non-json|error|hang|drop|old-encoding]
//
// Modes: "json" answers {"version": VERSION}; "non-json" answers 200 with a
// body that is not JSON; "error" answers 500; "hang" never answers; "drop"
// closes the connection without an answer; "old-encoding" answers the JSON
// with a status line and a header in ISO-8859-9 ("200 Tamam \xDD"), bytes
// that are not UTF-8. "--port 0" picks a free port.
// Once listening, the first line on standard output is
// "maker-service listening on http://HOST:PORT".
//
// Control endpoint (loopback only, like the whole server):
//   GET  /__control              the current {mode, version}
//   POST /__control {mode?, version?}   changes them; answers the new state
//   GET  /__requests             every request seen so far (method, path, headers)
//   DELETE /__requests           forgets them

import http from 'node:http'
import { pathToFileURL } from 'node:url'
import { parseArgs } from 'node:util'

export const VERSION_PATH = '/api/bells/getversion/v2'
export const DOWNLOAD_PATH = '/Bell/TavrelZil.rar'
const MODES = new Set(['json', 'non-json', 'error', 'hang', 'drop', 'old-encoding'])
const LOOPBACK = new Set(['127.0.0.1', '::1', 'localhost'])

function parseOptions(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      host: { type: 'string', default: '127.0.0.1' },
      port: { type: 'string', default: '53270' },
      version: { type: 'string', default: '2.1.0' },
      mode: { type: 'string', default: 'json' },
    },
  })
  if (!LOOPBACK.has(values.host)) throw new Error(`refusing to listen on ${values.host}: loopback only`)
  if (!MODES.has(values.mode)) throw new Error(`unknown mode ${values.mode}`)
  const port = Number.parseInt(values.port, 10)
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`bad port ${values.port}`)
  return { host: values.host, port, version: values.version, mode: values.mode }
}

function sendJson(res, status, body) {
  const text = JSON.stringify(body)
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) })
  res.end(text)
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = []
    let size = 0
    req.on('data', (chunk) => {
      size += chunk.length
      // The control body is a few bytes; anything large is not ours.
      if (size > 64 * 1024) {
        reject(new Error('control body too large'))
        req.destroy()
        return
      }
      chunks.push(chunk)
    })
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')))
    req.on('error', reject)
  })
}

export function createMakerService(initial = {}) {
  const state = { mode: initial.mode ?? 'json', version: initial.version ?? '2.1.0' }
  const requests = []
  const hanging = new Set()

  async function handleControl(req, res) {
    if (req.method === 'GET') return sendJson(res, 200, state)
    if (req.method !== 'POST') return sendJson(res, 405, { error: 'GET or POST' })
    let change
    try {
      change = JSON.parse((await readBody(req)) || '{}')
    } catch {
      return sendJson(res, 400, { error: 'the control body must be JSON' })
    }
    if (change === null || typeof change !== 'object') return sendJson(res, 400, { error: 'expected an object' })
    if (change.mode !== undefined) {
      if (!MODES.has(change.mode)) return sendJson(res, 400, { error: `unknown mode ${change.mode}` })
      state.mode = change.mode
    }
    if (change.version !== undefined) {
      if (typeof change.version !== 'string') return sendJson(res, 400, { error: 'version must be text' })
      state.version = change.version
    }
    return sendJson(res, 200, state)
  }

  function handleVersion(req, res) {
    switch (state.mode) {
      case 'json':
        return sendJson(res, 200, { version: state.version })
      case 'non-json':
        res.writeHead(200, { 'Content-Type': 'text/html' })
        return res.end('<html><body>Bakım çalışması</body></html>')
      case 'error':
        return sendJson(res, 500, { error: 'Internal Server Error' })
      case 'hang':
        hanging.add(res)
        res.on('close', () => hanging.delete(res))
        return undefined
      case 'drop':
        return req.socket.destroy()
      case 'old-encoding': {
        // Written on the socket itself: Node would encode the status line
        // and headers as UTF-8, and these must carry the single byte 0xDD.
        const body = Buffer.from(JSON.stringify({ version: state.version }))
        const head = Buffer.from(
          'HTTP/1.1 200 Tamam \xDD\r\nContent-Type: application/json\r\n' +
            `Content-Length: ${body.length}\r\nX-Sunucu: \xDDstanbul\r\nConnection: close\r\n\r\n`,
          'latin1',
        )
        req.socket.end(Buffer.concat([head, body]))
        return undefined
      }
      default:
        return sendJson(res, 500, { error: 'bad mode' })
    }
  }

  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://stand-in')
    if (url.pathname === '/__control') {
      handleControl(req, res).catch((error) => sendJson(res, 400, { error: String(error) }))
      return
    }
    if (url.pathname === '/__requests') {
      if (req.method === 'DELETE') requests.length = 0
      sendJson(res, 200, requests)
      return
    }
    requests.push({ method: req.method, path: url.pathname, headers: req.headers })
    if (url.pathname === VERSION_PATH && req.method === 'GET') {
      handleVersion(req, res)
      return
    }
    if (url.pathname === DOWNLOAD_PATH && req.method === 'GET') {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' })
      res.end('Tavrel Zil update stand-in\n')
      return
    }
    sendJson(res, 404, { error: 'not found' })
  })

  // Hanging answers must not keep the process alive when it is told to stop.
  server.on('close', () => {
    for (const res of hanging) res.destroy()
  })

  return { server, state, requests }
}

async function main() {
  const options = parseOptions(process.argv.slice(2))
  const { server } = createMakerService(options)
  server.on('error', (error) => {
    console.error(`maker-service: ${error.message}`)
    process.exit(2)
  })
  server.listen(options.port, options.host, () => {
    const address = server.address()
    const host = address.family === 'IPv6' ? `[${address.address}]` : address.address
    console.log(`maker-service listening on http://${host}:${address.port}`)
  })
  const stop = () => {
    server.close()
    server.closeAllConnections()
  }
  process.on('SIGTERM', stop)
  process.on('SIGINT', stop)
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(error.message)
    process.exit(2)
  })
}
