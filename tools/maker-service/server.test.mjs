// Run with: node --test tools/maker-service/
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { once } from 'node:events'
import { fileURLToPath } from 'node:url'

const script = fileURLToPath(new URL('./server.mjs', import.meta.url))
let child
let base

async function start(args) {
  const proc = spawn(process.execPath, [script, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'inherit'] })
  const [line] = await once(proc.stdout, 'data')
  const match = /listening on (http:\/\/\S+)/.exec(String(line))
  assert.ok(match, `unexpected first line: ${line}`)
  return { proc, base: match[1] }
}

const control = (change) =>
  fetch(`${base}/__control`, { method: 'POST', body: JSON.stringify(change) }).then((r) => r.json())

before(async () => {
  ;({ proc: child, base } = await start([]))
})
after(() => child.kill())

test('answers the compiled-in version by default and records the header', async () => {
  await fetch(`${base}/__requests`, { method: 'DELETE' })
  const response = await fetch(`${base}/api/bells/getversion/v2`, { headers: { RirizeZori: 'true' } })
  assert.equal(response.status, 200)
  assert.deepEqual(await response.json(), { version: '2.1.0' })
  const [seen] = await (await fetch(`${base}/__requests`)).json()
  assert.equal(seen.headers.ririzezori, 'true')
})

test('switches to another version, a non-JSON body, a 500 and no answer', async () => {
  await control({ mode: 'json', version: '2.2.0' })
  assert.deepEqual(await (await fetch(`${base}/api/bells/getversion/v2`)).json(), { version: '2.2.0' })

  await control({ mode: 'non-json' })
  const text = await fetch(`${base}/api/bells/getversion/v2`)
  assert.equal(text.status, 200)
  await assert.rejects(text.json())

  await control({ mode: 'error' })
  assert.equal((await fetch(`${base}/api/bells/getversion/v2`)).status, 500)

  await control({ mode: 'drop' })
  await assert.rejects(fetch(`${base}/api/bells/getversion/v2`))

  await control({ mode: 'hang' })
  await assert.rejects(fetch(`${base}/api/bells/getversion/v2`, { signal: AbortSignal.timeout(300) }))

  await control({ mode: 'json', version: '2.1.0' })
})

test('refuses an unknown mode on the control endpoint and on the command line', async () => {
  const response = await fetch(`${base}/__control`, { method: 'POST', body: '{"mode":"teapot"}' })
  assert.equal(response.status, 400)
  const proc = spawn(process.execPath, [script, '--mode', 'teapot'], { stdio: 'ignore' })
  const [code] = await once(proc, 'exit')
  assert.equal(code, 2)
})

test('starts with the version and mode given on the command line', async () => {
  const other = await start(['--version', '2.0.9', '--mode', 'json'])
  try {
    const body = await (await fetch(`${other.base}/api/bells/getversion/v2`)).json()
    assert.deepEqual(body, { version: '2.0.9' })
  } finally {
    other.proc.kill()
  }
})

test('listens on loopback addresses only', async () => {
  const proc = spawn(process.execPath, [script, '--host', '0.0.0.0'], { stdio: 'ignore' })
  const [code] = await once(proc, 'exit')
  assert.equal(code, 2)
})
