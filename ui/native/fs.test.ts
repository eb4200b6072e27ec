import { beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const fs = await import('./fs')

describe('file bridge binding', () => {
  beforeEach(() => invoke.mockReset())

  it('sends file bytes as base64 and reads them back unchanged', async () => {
    // Larger than one encoding chunk, with every byte value.
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256)
    invoke.mockResolvedValue(null)
    await fs.writeFile('/data/temp/1_a.mp3', bytes)
    const args = invoke.mock.calls[0]![1] as { path: string; data: string }
    expect(invoke.mock.calls[0]![0]).toBe('plugin:fs|write_file')
    expect(args.path).toBe('/data/temp/1_a.mp3')
    expect(args.data).toBe(Buffer.from(bytes).toString('base64'))

    invoke.mockResolvedValue(args.data)
    expect(await fs.readFile('/data/temp/1_a.mp3')).toEqual(bytes)
  })

  it('passes the options the native side reads', async () => {
    invoke.mockResolvedValue(null)
    await fs.mkdir('/data/temp', { recursive: true })
    await fs.remove('/data/temp/x')
    await fs.copyFile('/a', '/b')
    expect(invoke.mock.calls).toEqual([
      ['plugin:fs|mkdir', { path: '/data/temp', options: { recursive: true } }],
      ['plugin:fs|remove', { path: '/data/temp/x', options: { recursive: false } }],
      ['plugin:fs|copy_file', { fromPath: '/a', toPath: '/b' }],
    ])
  })

  it('passes refusals through as the error text', async () => {
    invoke.mockRejectedValueOnce('path not allowed: /etc/passwd')
    await expect(fs.exists('/etc/passwd')).rejects.toBe('path not allowed: /etc/passwd')
  })
})
