import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, ref } from 'vue'
import { useClickOutside, type ClickOutsideRegistration } from './useClickOutside'

let wrapper: VueWrapper | undefined

afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
})

/** A menu wrapper with one item, closed by a click outside it. */
function mountMenu(kind: 'click' | 'mouseOut' = 'click') {
  const calls: Event[] = []
  let registration: ClickOutsideRegistration | undefined
  const Menu = defineComponent({
    setup() {
      const menu = ref<HTMLElement | null>(null)
      registration = useClickOutside()[kind](menu, (event) => calls.push(event))
      return () =>
        h('div', [
          h('div', { ref: menu, class: 'wrapper' }, [h('button', { class: 'item' }, 'Aydınlık')]),
          h('p', { class: 'elsewhere' }, 'sayfa'),
        ])
    },
  })
  wrapper = mount(Menu, { attachTo: document.body })
  return { calls, registration }
}

const element = (selector: string) => document.body.querySelector<HTMLElement>(selector)!

describe('useClickOutside', () => {
  it('ignores a click on an item inside the element', () => {
    const { calls, registration } = mountMenu()
    element('.item').click()
    expect(calls).toHaveLength(0)
    expect(registration?.listener).toBeTypeOf('function')
  })

  it('counts a click elsewhere, and one on the element’s own surface, as outside', () => {
    const { calls } = mountMenu()
    element('.elsewhere').click()
    element('.wrapper').click()
    document.body.click()
    expect(calls).toHaveLength(3)
  })

  it('listens to mouseout the same way', () => {
    const { calls } = mountMenu('mouseOut')
    element('.item').dispatchEvent(new MouseEvent('mouseout', { bubbles: true }))
    element('.elsewhere').dispatchEvent(new MouseEvent('mouseout', { bubbles: true }))
    expect(calls.map((event) => event.type)).toEqual(['mouseout'])
  })

  it('stops listening when the component is unmounted', () => {
    const { calls } = mountMenu()
    wrapper!.unmount()
    wrapper = undefined
    document.body.click()
    expect(calls).toHaveLength(0)
  })

  it('registers nothing without an element reference', () => {
    expect(useClickOutside().click(undefined, () => {})).toBeUndefined()
    expect(useClickOutside().mouseOut(null, () => {})).toBeUndefined()
  })
})
