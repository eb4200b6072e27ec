import { describe, expect, it, vi } from 'vitest'
import { nativeFakes } from '@/test-utils/native'
import { exitApp, isFirstLaunch, refreshSchedule, saveBellFile, setSystemMute, setSystemVolume } from './commands'

vi.mock('@/native/core', () => import('@/test-utils/core'))
describe('the program’s own commands', () => {
  it.each([
    ['isFirstLaunch', () => isFirstLaunch(), 'is_first_launch', {}, true, true],
    ['exitApp', () => exitApp(), 'exit_app', {}, null, undefined],
    ['setSystemMute(true)', () => setSystemMute(true), 'set_system_mute', { muted: true }, null, undefined],
    ['setSystemMute(false)', () => setSystemMute(false), 'set_system_mute', { muted: false }, null, undefined],
    ['setSystemVolume(80)', () => setSystemVolume(80), 'set_system_volume', { volume: 80 }, null, undefined],
    ['refreshSchedule', () => refreshSchedule(), 'refresh_schedule', {}, '3 zil zamanı yüklendi.', undefined],
    [
      'saveBellFile',
      () => saveBellFile('/home/okul/zil.wav', 'a1.mp3'),
      'save_bell_file',
      { sourcePath: '/home/okul/zil.wav', filename: 'a1.mp3' },
      'sounds/a1.mp3',
      'sounds/a1.mp3',
    ],
  ] as const)('%s sends %s with its arguments and answers what the caller needs', async (_, call, cmd, args, answer, expected) => {
    nativeFakes().onCommand(cmd, () => answer)
    await expect(call()).resolves.toEqual(expected)
    expect(nativeFakes().invokes).toEqual([{ cmd, args }])
  })

  it.each([
    ['isFirstLaunch', () => isFirstLaunch(), 'is_first_launch'],
    ['setSystemMute', () => setSystemMute(true), 'set_system_mute'],
    ['setSystemVolume', () => setSystemVolume(80), 'set_system_volume'],
    ['refreshSchedule', () => refreshSchedule(), 'refresh_schedule'],
    ['saveBellFile', () => saveBellFile('/tmp/a.mp3', 'b.mp3'), 'save_bell_file'],
  ] as const)('%s rejects with the host’s error text', async (_, call, cmd) => {
    nativeFakes().onCommand(cmd, () => {
      throw new Error('Mute ayarlama hatası: no sink')
    })
    await expect(call()).rejects.toBe('Mute ayarlama hatası: no sink')
  })
})
