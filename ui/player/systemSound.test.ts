import { describe, expect, it, vi } from 'vitest'
import { nativeFakes } from '@/test-utils/native'
import { muteSystemSound, unmuteAtBellVolume } from './systemSound'

vi.mock('@/native/core', () => import('@/test-utils/core'))
function sent(): string[] {
  return nativeFakes().invokes.map((call) => `${call.cmd} ${JSON.stringify(call.args)}`)
}

describe('the PC’s sound', () => {
  it('mutes the default output', async () => {
    nativeFakes().onCommand('set_system_mute', () => null)
    await muteSystemSound()
    expect(sent()).toEqual(['set_system_mute {"muted":true}'])
  })

  it('unmutes first and then sets the master volume to 80', async () => {
    nativeFakes().onCommand('set_system_mute', () => null)
    nativeFakes().onCommand('set_system_volume', () => null)
    await unmuteAtBellVolume()
    expect(sent()).toEqual(['set_system_mute {"muted":false}', 'set_system_volume {"volume":80}'])
  })

  it('leaves the volume alone after a failed unmute and passes the host’s text on', async () => {
    nativeFakes().onCommand('set_system_mute', () => {
      throw new Error('Unmute ayarlama hatası: no sink')
    })
    nativeFakes().onCommand('set_system_volume', () => null)
    await expect(unmuteAtBellVolume()).rejects.toBe('Unmute ayarlama hatası: no sink')
    expect(nativeFakes().invokesOf('set_system_volume')).toEqual([])
  })

  it('passes a failed volume change on after the unmute', async () => {
    nativeFakes().onCommand('set_system_mute', () => null)
    nativeFakes().onCommand('set_system_volume', () => {
      throw new Error('Volume ayarlama hatası: no sink')
    })
    await expect(unmuteAtBellVolume()).rejects.toBe('Volume ayarlama hatası: no sink')
  })
})
