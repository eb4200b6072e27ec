import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import BaseFormInput from './BaseFormInput.vue'
import { formatPhone, phoneDigits } from './phone'

describe('phone formatting', () => {
  it.each([
    ['', undefined, ''],
    ['abc', undefined, ''],
    ['5', undefined, '(5'],
    ['555', undefined, '(555'],
    ['5551', undefined, '(555) 1'],
    ['555123', undefined, '(555) 123'],
    ['5551234', undefined, '(555) 123 4'],
    ['555123456', undefined, '(555) 123 456'],
    ['5551234567', undefined, '(555) 123 45 67'],
    ['555123456789', undefined, '(555) 123 45 67'],
    ['(555) 12-3', undefined, '(555) 123'],
    ['5551234567', '90', '90 (555) 123 45 67'],
    ['5', '90', '90 (5'],
    ['', '90', ''],
  ])('draws %j with prefix %j as %j', (value, prefix, drawn) => {
    expect(formatPhone(value, prefix)).toBe(drawn)
  })

  it.each([
    ['05551234567', '5551234567'],
    ['905551234567', '5551234567'],
    ['9005551234567', '5551234567'],
    ['90 (555) 123 45 67', '5551234567'],
    ['0', ''],
    ['00555', '0555'],
    ['555123456789', '5551234567'],
  ])('reads the digits of %j as %j', (text, digits) => {
    expect(phoneDigits(text)).toBe(digits)
  })
})

describe('BaseFormInput', () => {
  /** Types the characters one by one, as the user would, into a bound field. */
  async function typeInto(props: Record<string, unknown>, characters: string) {
    const wrapper = mount(BaseFormInput, {
      props: {
        type: 'phone' as const,
        modelValue: '',
        ...props,
        'onUpdate:modelValue': (value: unknown) => wrapper.setProps({ modelValue: value as string }),
      },
    })
    const field = wrapper.get('input').element as HTMLInputElement
    for (const character of characters) {
      field.value += character
      await wrapper.get('input').trigger('input')
    }
    return { wrapper, field }
  }

  it('drops a typed leading zero and groups the ten digits', async () => {
    const { wrapper, field } = await typeInto({}, '05551234567')
    expect(wrapper.props('modelValue')).toBe('5551234567')
    expect(field.value).toBe('(555) 123 45 67')
    expect(field.maxLength).toBe(14)
  })

  it('shows the prefix before the same grouping and binds the same digits', async () => {
    const { wrapper, field } = await typeInto({ prefix: '90' }, '05551234567')
    expect(wrapper.props('modelValue')).toBe('5551234567')
    expect(field.value).toBe('90 (555) 123 45 67')
    expect(field.maxLength).toBe(17)
  })

  it('clears a typed non-digit from the field', async () => {
    const { wrapper, field } = await typeInto({}, '55x')
    expect(wrapper.props('modelValue')).toBe('55')
    expect(field.value).toBe('(55')
  })

  it('draws a bound number formatted', () => {
    const wrapper = mount(BaseFormInput, { props: { type: 'phone', prefix: '90', modelValue: '5321234567' } })
    expect((wrapper.get('input').element as HTMLInputElement).value).toBe('90 (532) 123 45 67')
  })

  it.each([
    ['text', 'abc', 'abc'],
    ['text', '', ''],
    ['number', '42', 42],
    ['number', '', 0],
  ])('emits a %s field holding %j as %j', async (type, text, emitted) => {
    const wrapper = mount(BaseFormInput, { props: { type: type as 'text' | 'number', modelValue: 'x' } })
    await wrapper.get('input').setValue(text)
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual([emitted])
    expect(wrapper.emitted('change')?.[0]?.[0]).toBeInstanceOf(Event)
  })

  it('links its label to its field by an id of its own', () => {
    const first = mount(BaseFormInput, { props: { label: 'Kurum Adı' } })
    const second = mount(BaseFormInput, { props: { label: 'Kurum Adı' } })
    const id = first.get('input').attributes('id')!
    expect(id).toMatch(/^float-input-[a-z0-9]{7}$/)
    expect(first.get('label').attributes('for')).toBe(id)
    expect(second.get('input').attributes('id')).not.toBe(id)
    expect(first.get('input').attributes('placeholder')).toBe('Kurum Adı')
  })

  it.each([
    [true, '', true],
    [true, 'x', false],
    [true, undefined, false],
    [false, '', false],
  ])('marks a field required=%s holding %j with a star: %s', (required, modelValue, starred) => {
    const wrapper = mount(BaseFormInput, { props: { label: 'Ad', required, modelValue } })
    expect(wrapper.find('label .text-qmr_danger').exists()).toBe(starred)
  })

  it('gives the wrapper the caller’s listeners, so events of the inner field reach them once', async () => {
    const keys: string[] = []
    const wrapper = mount(BaseFormInput, {
      props: { type: 'phone', modelValue: '' },
      attrs: { onKeydown: (event: KeyboardEvent) => keys.push(event.key), 'data-field': 'phone' },
    })
    await wrapper.get('input').trigger('keydown', { key: '5' })
    expect(keys).toEqual(['5'])
    expect(wrapper.attributes('data-field')).toBe('phone')
    expect(wrapper.get('input').attributes('data-field')).toBe('phone')
  })

  describe('range', () => {
    it.each([
      [{ modelValue: 50 }, '50%', '50'],
      [{ modelValue: 30, min: 20, max: 40 }, '50%', '30'],
      [{ min: 10, max: 20 }, '0%', '10'],
      [{}, '0%', '0'],
      [{ modelValue: '75' }, '75%', '75'],
    ])('with %j fills the track to %s and shows %s', (props, fill, shown) => {
      const wrapper = mount(BaseFormInput, { props: { type: 'range', label: 'Ses', ...props } })
      expect(wrapper.get('input').attributes('style')).toContain(`--range-fill: ${fill}`)
      expect(wrapper.get('.range-value').text()).toBe(shown)
    })

    it('emits its value as text', async () => {
      const wrapper = mount(BaseFormInput, { props: { type: 'range', modelValue: 10 } })
      await wrapper.get('input').setValue('64')
      expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['64'])
    })
  })

  it('emits the check box’s value text on each toggle, keeping its own checked state', async () => {
    const wrapper = mount(BaseFormInput, { props: { type: 'checkbox', label: 'Pazartesi', modelValue: 0 } })
    const box = wrapper.get('input')
    await box.setValue(true)
    await box.trigger('input')
    expect(wrapper.emitted('update:modelValue')?.at(-1)).toEqual(['on'])
    expect((box.element as HTMLInputElement).checked).toBe(true)
    expect(wrapper.text()).toBe('Pazartesi')
  })
})
