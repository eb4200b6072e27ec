import { describe, expect, it, vi } from 'vitest'
import { nativeFakes } from '@/test-utils/native'
import { createUuid, getBellFilePath } from './sounds'

vi.mock('@/native/core', () => import('@/test-utils/core'))
const localFile = (path: string) => `asset://localhost/${encodeURIComponent(path)}`

describe('createUuid', () => {
  it('fills the version-4 pattern in lower case, the variant digit one of 8, 9, a, b', () => {
    const ids = Array.from({ length: 500 }, createUuid)
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    }
    expect(new Set(ids).size).toBe(ids.length)
    expect(new Set(ids.map((id) => id[19])).size).toBe(4)
  })
})

describe('getBellFilePath', () => {
  it.each([
    ['a built-in sound', 'public/sounds/breeze.mp3', () => '/sounds/breeze.mp3'],
    ['a built-in sound with backslashes', 'public\\sounds\\breeze.mp3', () => '/sounds/breeze.mp3'],
    ['an imported copy', 'sounds/0f8e.mp3', () => localFile(`${nativeFakes().appDataDir}/sounds/0f8e.mp3`)],
    ['an imported copy with backslashes', 'sounds\\0f8e.mp3', () => localFile(`${nativeFakes().appDataDir}/sounds/0f8e.mp3`)],
    ['an absolute path', '/home/okul/Müzik/teneffüs 1.mp3', () => localFile('/home/okul/Müzik/teneffüs 1.mp3')],
    ['an absolute path with backslashes', 'C:\\Users\\okul\\Music\\a.mp3', () => localFile('C:/Users/okul/Music/a.mp3')],
  ])('turns %s into a playable address', async (_, stored, expected) => {
    await expect(getBellFilePath(stored)).resolves.toBe(expected())
  })

  it('replaces only the leading "public/" of a built-in path', async () => {
    await expect(getBellFilePath('public/sounds/public/x.mp3')).resolves.toBe('/sounds/public/x.mp3')
  })

  it("fails with the shell's error when the application-data folder cannot be named", async () => {
    nativeFakes().onCommand('plugin:path|resolve_directory', () => {
      throw new Error('no home directory')
    })
    await expect(getBellFilePath('sounds/x.mp3')).rejects.toBe('no home directory')
    await expect(getBellFilePath('public/sounds/x.mp3')).resolves.toBe('/sounds/x.mp3')
  })
})
