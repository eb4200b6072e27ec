import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { defineComponent } from 'vue'
import { i18n } from '@/i18n'
import { installIcons } from '@/theme/icons'
import Sidebar from './Sidebar.vue'
import { useSettingsStore } from '@/stores/settings'

vi.mock('@/native/sql', () => import('@/test-utils/sqlite'))
vi.mock('@/native/core', () => import('@/test-utils/core'))

const Blank = defineComponent({ render: () => null })
let wrapper: VueWrapper | null = null

async function draw(start: string): Promise<{ view: VueWrapper; router: Router }> {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['/', '/ceremony', '/settings', '/settings/settings', '/settings/bell', '/settings/hours'].map((path) => ({
      path,
      component: Blank,
    })),
  })
  await router.push(start)
  wrapper = mount(Sidebar, {
    global: { plugins: [router, i18n, { install: (app) => installIcons(app) }] },
  })
  await flushPromises()
  return { view: wrapper, router }
}

function state(view: VueWrapper) {
  return {
    open: view.find('[data-testid="side-settings-links"]').exists(),
    toggleHighlighted: view.find('[data-testid="side-settings-toggle"]').classes('side-link-active'),
    groupHighlighted: view.find('[data-testid="side-settings-group"]').classes('side-group-open'),
  }
}

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('Sidebar', () => {
  it('starts with the settings group open on a settings path and closed elsewhere', async () => {
    expect(state((await draw('/settings/hours')).view)).toEqual({ open: true, toggleHighlighted: false, groupHighlighted: true })
    wrapper?.unmount()
    expect(state((await draw('/')).view).open).toBe(false)
  })

  it('opens the group when a settings page is reached by any means, and never closes it on a path change', async () => {
    const { view, router } = await draw('/')
    await router.push('/settings/hours')
    await flushPromises()
    expect(state(view).open).toBe(true)
    await router.push('/ceremony')
    await flushPromises()
    expect(state(view).open).toBe(true)
  })

  it('highlights the toggle once a settings link is chosen and clears both flags on the home link', async () => {
    const { view } = await draw('/')
    await view.find('[data-testid="side-settings-toggle"]').trigger('click')
    expect(state(view)).toEqual({ open: true, toggleHighlighted: false, groupHighlighted: true })

    await view.find('[data-testid="side-bell"]').trigger('click')
    await flushPromises()
    expect(state(view)).toEqual({ open: true, toggleHighlighted: true, groupHighlighted: false })
    expect(view.find('[data-testid="side-bell"]').classes()).toContain('side-link-active')

    await view.find('[data-testid="side-home"]').trigger('click')
    await flushPromises()
    expect(state(view)).toEqual({ open: false, toggleHighlighted: false, groupHighlighted: false })
    expect(view.find('[data-testid="side-home"]').classes()).toContain('side-link-active')
  })

  it('flips the group with its toggle', async () => {
    const { view } = await draw('/settings/bell')
    await view.find('[data-testid="side-settings-toggle"]').trigger('click')
    expect(state(view).open).toBe(false)
    await view.find('[data-testid="side-settings-toggle"]').trigger('click')
    expect(state(view).open).toBe(true)
  })

  it('reloads the settings when it is mounted and keeps its fixed texts', async () => {
    const store = useSettingsStore()
    const load = vi.spyOn(store, 'loadSettings')
    const { view } = await draw('/')
    expect(load).toHaveBeenCalledTimes(1)
    expect(view.text()).toContain('Menu')
    expect(view.find('[data-testid="side-home"]').text()).toBe('Ana Sayfa')
    expect(view.find('[data-testid="side-settings-toggle"]').text()).toBe('Ayarlar')
  })
})
