import { beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const { open, save, UnusableFileNameError } = await import('./dialog')

beforeEach(() => {
  invoke.mockReset()
})

describe('refused choices of the file dialogs', () => {
  const one = 'cannot use "/home/okul/Eski/Zil\uFFFD.mp3": its file name is not valid UTF-8'
  const two = 'cannot use "/a/\uFFFD.mp3", "/b/\uFFFD.wav": their file names are not valid UTF-8'

  it.each([
    ['open', one],
    ['open', two],
    ['save', one],
  ] as const)('%s turns the refusal "%s" into an error that names the files', async (command, text) => {
    invoke.mockRejectedValue(text)
    const answer = command === 'open' ? open({ multiple: true }) : save()
    const error: unknown = await answer.catch((e: unknown) => e)
    expect(error).toBeInstanceOf(UnusableFileNameError)
    expect((error as Error).message).toBe(text)
  })

  it.each(['no display to show a dialog on', 'window not found: main', 'cannot use this'])(
    'passes any other failure on unchanged: %s',
    async (text) => {
      invoke.mockRejectedValue(text)
      await expect(open()).rejects.toBe(text)
    },
  )

  it('answers the chosen paths unchanged', async () => {
    invoke.mockResolvedValue(['/home/okul/Marş.mp3'])
    await expect(open({ multiple: true })).resolves.toEqual(['/home/okul/Marş.mp3'])
    expect(invoke).toHaveBeenCalledWith('plugin:dialog|open', { options: { multiple: true } })
  })
})
