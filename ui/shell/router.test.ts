import { beforeAll, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { nativeFakes, startRun } from '@/test-utils/native'
import { institutionSettings } from '@/test-utils/fixtures'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

// Each test starts a fresh run of the page, which evaluates the modules
// again; the first transform of the frame's module graph is the slow part,
// so it is done once here and the tests get room for a loaded machine.
vi.setConfig({ testTimeout: 30_000 })
beforeAll(async () => {
  await import('./router')
}, 60_000)

const institution = institutionSettings()

async function load() {
  const db = await startRun(() => import('@/db'))
  const { createAppRouter } = await import('./router')
  const router = createAppRouter(createMemoryHistory())
  return { db, router }
}

describe('route guard', () => {
  it('sends every page but setup and error to setup while there is no settings row', async () => {
    const { router } = await load()
    for (const path of ['/', '/ceremony', '/settings', '/settings/hours', '/settings/bell', '/playlist/3']) {
      await router.push(path)
      expect(router.currentRoute.value.name, path).toBe('setup')
    }
    await router.push('/error?type=update')
    expect(router.currentRoute.value.name).toBe('error')
  })

  it('opens the pages once the row exists, reading the database at each navigation', async () => {
    const { db, router } = await load()
    await router.push('/')
    expect(router.currentRoute.value.name).toBe('setup')
    // A row written by the setup page lets the very next navigation through.
    await db.saveAppSettings(institution)
    await router.push('/')
    expect(router.currentRoute.value.name).toBe('home')
    await router.push('/settings/settings')
    expect(router.currentRoute.value.name).toBe('settings-settings')
    expect(router.currentRoute.value.meta.layout).toBe('admin-panel')
  })

  it('cancels the navigation when the settings cannot be read', async () => {
    const { db, router } = await load()
    await db.saveAppSettings(institution)
    await router.push('/')
    nativeFakes().failStatement('FROM app_settings', 'database is locked')
    await router.push('/ceremony')
    expect(router.currentRoute.value.name).toBe('home')
  })
})
