// Just enough of the D-Bus wire protocol for the end-to-end tests to stand
// in for the desktop: connect to a session bus, own a name, answer method
// calls on exported objects and call other programs' objects. Values are
// plain JavaScript: strings, numbers, booleans, arrays, a Buffer for "ay", a
// Map for a dictionary and [signature, value] for a variant.

import net from 'node:net'
import os from 'node:os'

const MESSAGE = { call: 1, reply: 2, error: 3, signal: 4 }
const FIELD = { path: 1, interface: 2, member: 3, errorName: 4, replySerial: 5, destination: 6, sender: 7, signature: 8 }
const NO_REPLY_EXPECTED = 0x1

const ALIGN = { y: 1, b: 4, n: 2, q: 2, i: 4, u: 4, x: 8, t: 8, d: 8, h: 4, s: 4, o: 4, g: 1, v: 1, a: 4, '(': 8, '{': 8 }

// The end of the one complete type that starts at `start` in `signature`.
function typeEnd(signature, start) {
  const code = signature[start]
  if (code === 'a') return typeEnd(signature, start + 1)
  if (code === '(' || code === '{') {
    const close = code === '(' ? ')' : '}'
    let i = start + 1
    while (signature[i] !== close) {
      if (i >= signature.length) throw new Error(`unbalanced signature ${signature}`)
      i = typeEnd(signature, i)
    }
    return i + 1
  }
  if (!(code in ALIGN)) throw new Error(`unknown type code ${code} in ${signature}`)
  return start + 1
}

export function splitSignature(signature) {
  const types = []
  for (let i = 0; i < signature.length;) {
    const end = typeEnd(signature, i)
    types.push(signature.slice(i, end))
    i = end
  }
  return types
}

class Writer {
  constructor() {
    this.buffer = Buffer.alloc(256)
    this.length = 0
  }

  reserve(count) {
    if (this.length + count <= this.buffer.length) return
    const bigger = Buffer.alloc(Math.max(this.buffer.length * 2, this.length + count))
    this.buffer.copy(bigger, 0, 0, this.length)
    this.buffer = bigger
  }

  align(alignment) {
    const padding = (alignment - (this.length % alignment)) % alignment
    this.reserve(padding)
    this.buffer.fill(0, this.length, this.length + padding)
    this.length += padding
  }

  bytes(data) {
    this.reserve(data.length)
    data.copy(this.buffer, this.length)
    this.length += data.length
  }

  number(kind, size, value) {
    this.align(size)
    this.reserve(size)
    this.buffer[`write${kind}`](value, this.length)
    this.length += size
  }

  write(type, value) {
    switch (type[0]) {
      case 'y':
        return this.number('UInt8', 1, value)
      case 'b':
        return this.number('UInt32LE', 4, value ? 1 : 0)
      case 'n':
        return this.number('Int16LE', 2, value)
      case 'q':
        return this.number('UInt16LE', 2, value)
      case 'i':
        return this.number('Int32LE', 4, value)
      case 'u':
      case 'h':
        return this.number('UInt32LE', 4, value)
      case 'x':
        return this.number('BigInt64LE', 8, BigInt(value))
      case 't':
        return this.number('BigUInt64LE', 8, BigInt(value))
      case 'd':
        return this.number('DoubleLE', 8, value)
      case 's':
      case 'o': {
        const text = Buffer.from(String(value), 'utf8')
        this.number('UInt32LE', 4, text.length)
        this.bytes(text)
        return this.bytes(Buffer.from([0]))
      }
      case 'g': {
        const text = Buffer.from(value, 'ascii')
        this.number('UInt8', 1, text.length)
        this.bytes(text)
        return this.bytes(Buffer.from([0]))
      }
      case 'v': {
        const [signature, inner] = value
        this.write('g', signature)
        return this.write(signature, inner)
      }
      case '(': {
        this.align(8)
        splitSignature(type.slice(1, -1)).forEach((field, index) => this.write(field, value[index]))
        return undefined
      }
      case 'a': {
        const element = type.slice(1)
        this.align(4)
        const lengthAt = this.length
        this.number('UInt32LE', 4, 0)
        this.align(ALIGN[element[0]])
        const start = this.length
        if (element === 'y') {
          this.bytes(Buffer.from(value))
        } else if (element[0] === '{') {
          const [keyType, valueType] = splitSignature(element.slice(1, -1))
          const entries = value instanceof Map ? [...value] : Object.entries(value)
          for (const [key, entry] of entries) {
            this.align(8)
            this.write(keyType, key)
            this.write(valueType, entry)
          }
        } else {
          for (const entry of value) this.write(element, entry)
        }
        this.buffer.writeUInt32LE(this.length - start, lengthAt)
        return undefined
      }
      default:
        throw new Error(`cannot write type ${type}`)
    }
  }

  result() {
    return this.buffer.subarray(0, this.length)
  }
}

class Reader {
  constructor(buffer, offset = 0) {
    this.buffer = buffer
    this.offset = offset
  }

  align(alignment) {
    this.offset += (alignment - (this.offset % alignment)) % alignment
  }

  number(kind, size) {
    this.align(size)
    const value = this.buffer[`read${kind}`](this.offset)
    this.offset += size
    return value
  }

  read(type) {
    switch (type[0]) {
      case 'y':
        return this.number('UInt8', 1)
      case 'b':
        return this.number('UInt32LE', 4) !== 0
      case 'n':
        return this.number('Int16LE', 2)
      case 'q':
        return this.number('UInt16LE', 2)
      case 'i':
        return this.number('Int32LE', 4)
      case 'u':
      case 'h':
        return this.number('UInt32LE', 4)
      case 'x':
        return this.number('BigInt64LE', 8)
      case 't':
        return this.number('BigUInt64LE', 8)
      case 'd':
        return this.number('DoubleLE', 8)
      case 's':
      case 'o': {
        const length = this.number('UInt32LE', 4)
        const text = this.buffer.toString('utf8', this.offset, this.offset + length)
        this.offset += length + 1
        return text
      }
      case 'g': {
        const length = this.number('UInt8', 1)
        const text = this.buffer.toString('ascii', this.offset, this.offset + length)
        this.offset += length + 1
        return text
      }
      case 'v': {
        const signature = this.read('g')
        return [signature, this.read(signature)]
      }
      case '(': {
        this.align(8)
        return splitSignature(type.slice(1, -1)).map((field) => this.read(field))
      }
      case 'a': {
        const element = type.slice(1)
        const length = this.number('UInt32LE', 4)
        this.align(ALIGN[element[0]])
        const end = this.offset + length
        if (element === 'y') {
          const bytes = Buffer.from(this.buffer.subarray(this.offset, end))
          this.offset = end
          return bytes
        }
        if (element[0] === '{') {
          const [keyType, valueType] = splitSignature(element.slice(1, -1))
          const map = new Map()
          while (this.offset < end) {
            this.align(8)
            const key = this.read(keyType)
            map.set(key, this.read(valueType))
          }
          return map
        }
        const values = []
        while (this.offset < end) values.push(this.read(element))
        return values
      }
      default:
        throw new Error(`cannot read type ${type}`)
    }
  }
}

export class DBusError extends Error {
  constructor(name, message) {
    super(`${name}: ${message}`)
    this.name = 'DBusError'
    this.dbusName = name
  }
}

// One connection to a message bus.
export class BusConnection {
  static async connect(address) {
    const path = /(?:^|;)unix:path=([^,;]+)/.exec(address)?.[1]
    const abstract = /(?:^|;)unix:abstract=([^,;]+)/.exec(address)?.[1]
    if (!path && !abstract) throw new Error(`unsupported bus address ${address}`)
    const socket = net.connect({ path: path ?? `\0${abstract}` })
    await new Promise((resolve, reject) => {
      socket.once('connect', resolve)
      socket.once('error', reject)
    })
    // The EXTERNAL mechanism: the server knows our user from the socket.
    const uid = Buffer.from(String(os.userInfo().uid)).toString('hex')
    socket.write(`\0AUTH EXTERNAL ${uid}\r\n`)
    const answer = await new Promise((resolve, reject) => {
      let text = ''
      const onData = (chunk) => {
        text += chunk.toString('latin1')
        if (text.includes('\r\n')) {
          socket.off('data', onData)
          resolve(text)
        }
      }
      socket.on('data', onData)
      socket.once('error', reject)
    })
    if (!answer.startsWith('OK ')) throw new Error(`the bus refused authentication: ${answer.trim()}`)
    socket.write('BEGIN\r\n')
    const connection = new BusConnection(socket)
    connection.uniqueName = (
      await connection.call({
        destination: 'org.freedesktop.DBus',
        path: '/org/freedesktop/DBus',
        interface: 'org.freedesktop.DBus',
        member: 'Hello',
      })
    )[0]
    return connection
  }

  constructor(socket) {
    this.socket = socket
    this.serial = 0
    this.pending = new Map()
    this.objects = new Map()
    this.incoming = Buffer.alloc(0)
    socket.on('data', (chunk) => this.receive(chunk))
    socket.on('close', () => {
      for (const { reject } of this.pending.values()) reject(new Error('the bus connection closed'))
      this.pending.clear()
    })
    socket.on('error', () => {})
  }

  send(type, fields, signature = '', body = [], flags = 0) {
    const serial = ++this.serial
    const bodyWriter = new Writer()
    splitSignature(signature).forEach((field, index) => bodyWriter.write(field, body[index]))
    const bodyBytes = bodyWriter.result()
    const headerFields = []
    const add = (code, fieldType, value) => value !== undefined && headerFields.push([code, [fieldType, value]])
    add(FIELD.path, 'o', fields.path)
    add(FIELD.interface, 's', fields.interface)
    add(FIELD.member, 's', fields.member)
    add(FIELD.errorName, 's', fields.errorName)
    add(FIELD.replySerial, 'u', fields.replySerial)
    add(FIELD.destination, 's', fields.destination)
    if (signature) add(FIELD.signature, 'g', signature)
    const header = new Writer()
    header.write('y', 'l'.charCodeAt(0))
    header.write('y', type)
    header.write('y', flags)
    header.write('y', 1)
    header.write('u', bodyBytes.length)
    header.write('u', serial)
    header.write('a(yv)', headerFields)
    header.align(8)
    this.socket.write(Buffer.concat([header.result(), bodyBytes]))
    return serial
  }

  receive(chunk) {
    this.incoming = Buffer.concat([this.incoming, chunk])
    while (this.incoming.length >= 16) {
      if (this.incoming[0] !== 'l'.charCodeAt(0)) throw new Error('only little-endian messages are understood')
      const bodyLength = this.incoming.readUInt32LE(4)
      const fieldsLength = this.incoming.readUInt32LE(12)
      const headerLength = 16 + fieldsLength + ((8 - (fieldsLength % 8)) % 8)
      const total = headerLength + bodyLength
      if (this.incoming.length < total) return
      const message = this.incoming.subarray(0, total)
      this.incoming = this.incoming.subarray(total)
      this.dispatch(message, headerLength)
    }
  }

  dispatch(message, headerLength) {
    const type = message[1]
    const flags = message[2]
    const serial = message.readUInt32LE(8)
    const header = new Reader(message, 12)
    const fields = {}
    for (const [code, [, value]] of header.read('a(yv)')) {
      const name = Object.keys(FIELD).find((key) => FIELD[key] === code)
      if (name) fields[name] = value
    }
    const body = new Reader(message, headerLength)
    const values = splitSignature(fields.signature ?? '').map((field) => body.read(field))

    if (type === MESSAGE.reply || type === MESSAGE.error) {
      const waiting = this.pending.get(fields.replySerial)
      if (!waiting) return
      this.pending.delete(fields.replySerial)
      if (type === MESSAGE.reply) waiting.resolve(values)
      else waiting.reject(new DBusError(fields.errorName, values[0] ?? ''))
      return
    }
    if (type !== MESSAGE.call) return
    const handler = this.objects.get(`${fields.path}|${fields.interface}|${fields.member}`)
    const wantsReply = (flags & NO_REPLY_EXPECTED) === 0
    const replyFields = { replySerial: serial, destination: fields.sender }
    if (!handler) {
      if (wantsReply) {
        this.send(MESSAGE.error, { ...replyFields, errorName: 'org.freedesktop.DBus.Error.UnknownMethod' }, 's', [
          `no method ${fields.interface}.${fields.member} at ${fields.path}`,
        ])
      }
      return
    }
    const answer = handler(values, fields) ?? { signature: '', body: [] }
    if (wantsReply) this.send(MESSAGE.reply, replyFields, answer.signature, answer.body)
  }

  /** Calls a method; answers the reply's values or rejects with a DBusError. */
  call({ destination, path, interface: iface, member, signature = '', body = [], timeout = 10_000 }) {
    return new Promise((resolve, reject) => {
      const serial = this.send(MESSAGE.call, { destination, path, interface: iface, member }, signature, body)
      const timer = setTimeout(() => {
        if (this.pending.delete(serial)) reject(new Error(`no answer to ${iface}.${member} from ${destination}`))
      }, timeout)
      this.pending.set(serial, {
        resolve: (values) => {
          clearTimeout(timer)
          resolve(values)
        },
        reject: (error) => {
          clearTimeout(timer)
          reject(error)
        },
      })
    })
  }

  /** Answers calls of `member` at `path`; the handler returns {signature, body} or nothing. */
  exportMethod(path, iface, member, handler) {
    this.objects.set(`${path}|${iface}|${member}`, handler)
  }

  async requestName(name) {
    const [answer] = await this.call({
      destination: 'org.freedesktop.DBus',
      path: '/org/freedesktop/DBus',
      interface: 'org.freedesktop.DBus',
      member: 'RequestName',
      signature: 'su',
      body: [name, 4 /* DO_NOT_QUEUE */],
    })
    if (answer !== 1) throw new Error(`the bus name ${name} is taken (answer ${answer})`)
  }

  async listNames() {
    const [names] = await this.call({
      destination: 'org.freedesktop.DBus',
      path: '/org/freedesktop/DBus',
      interface: 'org.freedesktop.DBus',
      member: 'ListNames',
    })
    return names
  }

  close() {
    this.socket.destroy()
  }
}

/**
 * The desktop's StatusNotifierWatcher: owns the watcher's name and keeps
 * every RegisterStatusNotifierItem it is sent, with the sender. It says
 * whether a host shows its items (`host`, true unless told), and
 * setHost() signals a host that comes or goes.
 */
export async function startStatusNotifierWatcher(address, { host = true } = {}) {
  const bus = await BusConnection.connect(address)
  const registrations = []
  const path = '/StatusNotifierWatcher'
  const iface = 'org.kde.StatusNotifierWatcher'
  let hosted = host
  bus.exportMethod(path, iface, 'RegisterStatusNotifierItem', ([service], { sender }) => {
    registrations.push({ service, sender, at: Date.now() })
  })
  bus.exportMethod(path, 'org.freedesktop.DBus.Properties', 'Get', ([, name]) => {
    // The watcher's only property that the program reads.
    return name === 'IsStatusNotifierHostRegistered' ? { signature: 'v', body: [['b', hosted]] } : undefined
  })
  await bus.requestName('org.kde.StatusNotifierWatcher')
  const setHost = (value) => {
    hosted = value
    bus.send(MESSAGE.signal, { path, interface: iface, member: value ? 'StatusNotifierHostRegistered' : 'StatusNotifierHostUnregistered' })
  }
  return { bus, registrations, setHost, stop: () => bus.close() }
}
