import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import BaseFormSwitch from './BaseFormSwitch.vue'

function mountSwitch(props: Record<string, unknown>) {
  const wrapper = mount(BaseFormSwitch, {
    attachTo: document.body,
    props: { ...props, 'onUpdate:modelValue': (value: boolean) => wrapper.setProps({ modelValue: value }) },
  })
  return wrapper
}

describe('BaseFormSwitch', () => {
  it('emits the negation on every click of its row, its track or its label', async () => {
    const wrapper = mountSwitch({ modelValue: false, label: 'Müzik', id: 'musicBroadcast' })
    await wrapper.trigger('click')
    await wrapper.get('.switch-track').trigger('click')
    wrapper.get('label').element.click()
    await wrapper.vm.$nextTick()
    expect(wrapper.emitted('update:modelValue')).toEqual([[true], [false], [true]])
    const box = wrapper.get('input').element as HTMLInputElement
    expect(box.checked).toBe(true)
    expect(wrapper.get('.switch-track').classes()).toContain('switch-on')
    wrapper.unmount()
  })

  it('toggles from a label without an id, once', async () => {
    const wrapper = mountSwitch({ modelValue: true, label: 'Öğretmen' })
    wrapper.get('label').element.click()
    await wrapper.vm.$nextTick()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]])
    wrapper.unmount()
  })

  it('ignores clicks while disabled and disables its check box', async () => {
    const wrapper = mountSwitch({ modelValue: false, label: 'Müzik', id: 'x', disabled: true })
    await wrapper.trigger('click')
    wrapper.get('label').element.click()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
    expect(wrapper.get('input').attributes('disabled')).toBeDefined()
    wrapper.unmount()
  })
})
