import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createApp, h } from 'vue'
import { Icon as OnlineIcon } from '@iconify/vue'
import { Icon, installIcons } from './icons'
import { turns } from '@/test-utils/settle'

// Every icon the kit draws, and a few that pages draw, from both sets.
const NAMES = [
  'tabler:x',
  'tabler:circle-check',
  'tabler:hexagon-minus',
  'tabler:alert-triangle',
  'tabler:info-circle',
  'tabler:cancel',
  'tabler:check',
  'tabler:chevron-down',
  'tabler:player-stop-filled',
  'solar:bell-bing-bold-duotone',
  'solar:cloud-cross-bold-duotone',
  'solar:gallery-download-bold-duotone',
]

describe('installIcons', () => {
  installIcons()

  it.each(NAMES)('draws %s offline', (name) => {
    const offline = mount(Icon, { props: { icon: name } })
    const online = mount(OnlineIcon, { props: { icon: name } })
    expect(offline.find('svg').exists()).toBe(true)
    expect(online.find('svg').exists()).toBe(true)
  })

  it('asks no icon service, even for a name it lacks', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch')
    const missing = mount(Icon, { props: { icon: 'tabler:no-such-icon-here' } })
    await turns(20)
    expect(missing.find('svg').exists()).toBe(false)
    expect(fetchSpy).not.toHaveBeenCalled()
  })

  it.each([
    ['an icon of the sets', 'tabler:chevron-down', 'svg'],
    ['a name the sets lack', 'tabler:no-such-icon-here', 'span'],
  ])('keeps the classes given to %s, without a warning', (_, name, element) => {
    const warn = vi.spyOn(console, 'warn')
    const view = mount({ render: () => h(Icon, { icon: name, class: 'select-arrow text-qmr_default_500' }) })
    expect(view.element.tagName.toLowerCase()).toBe(element)
    expect(view.classes()).toEqual(expect.arrayContaining(['select-arrow', 'text-qmr_default_500']))
    expect(warn).not.toHaveBeenCalled()
  })

  it('makes Icon a global component of the application it is given', () => {
    const app = createApp({ render: () => h('div') })
    installIcons(app)
    expect(app.component('Icon')).toBe(Icon)
  })
})
