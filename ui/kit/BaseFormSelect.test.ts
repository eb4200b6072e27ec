import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import BaseFormSelect from './BaseFormSelect.vue'
import { parseSelectValue, selectOptions } from './select'

describe('select options', () => {
  it('value records by valueKey, value, Id or position, and label them by label, City, Province or District', () => {
    const records = [
      { id: 7, value: 'v', Id: 1, label: 'by key' },
      { value: 'v2', Id: 2, City: 'Ankara' },
      { Id: 3, Province: 'Çankaya' },
      { District: 'Kızılay' },
      { other: true },
    ]
    expect(selectOptions(records, 'id')).toEqual([
      { value: 7, label: 'by key' },
      { value: 'v2', label: 'Ankara' },
      { value: 3, label: 'Çankaya' },
      { value: 3, label: 'Kızılay' },
      { value: 4, label: '{"other":true}' },
    ])
    expect(selectOptions(records).map((option) => option.value)).toEqual(['v', 'v2', 3, 3, 4])
  })

  it.each([
    ['12', null, 12],
    ['0', null, 0],
    ['', null, null],
    ['null', null, null],
    ['Ankara', null, 'Ankara'],
    ['12', '', '12'],
    ['', '', ''],
    ['-1', -1, -1],
    ['12', -1, '12'],
  ])('reads the option text %j with nullValue %j as %j', (text, nullValue, value) => {
    expect(parseSelectValue(text, nullValue)).toBe(value)
  })
})

describe('BaseFormSelect', () => {
  const cities = [
    { Id: 6, City: 'Ankara' },
    { Id: 12, City: 'Bingöl' },
  ]

  it('offers the placeholder first, then one option per record', () => {
    const wrapper = mount(BaseFormSelect, { props: { options: cities, placeholder: 'İl seçiniz', modelValue: null } })
    const options = wrapper.findAll('option')
    expect(options.map((option) => [option.attributes('value'), option.text()])).toEqual([
      ['null', 'İl seçiniz'],
      ['6', 'Ankara'],
      ['12', 'Bingöl'],
    ])
    expect((wrapper.get('select').element as HTMLSelectElement).value).toBe('null')
  })

  it('emits the number of a numeric choice, then the placeholder as nullValue', async () => {
    const wrapper = mount(BaseFormSelect, { props: { options: cities, placeholder: 'İl', modelValue: null } })
    await wrapper.get('select').setValue('12')
    await wrapper.get('select').setValue('null')
    expect(wrapper.emitted('update:modelValue')).toEqual([[12], [null]])
    expect(wrapper.emitted('change')).toEqual([[12], [null]])
  })

  it('shows the bound value, also when the options arrive after it', async () => {
    const wrapper = mount(BaseFormSelect, { props: { options: [], modelValue: 12 } })
    await wrapper.setProps({ options: cities })
    expect((wrapper.get('select').element as HTMLSelectElement).value).toBe('12')
    await wrapper.setProps({ modelValue: 6 })
    expect((wrapper.get('select').element as HTMLSelectElement).value).toBe('6')
  })

  it.each([
    [null, true, true],
    [undefined, true, true],
    [6, true, false],
    [null, false, false],
  ])('with the value %j and required=%s shows the star: %s', (modelValue, required, starred) => {
    const wrapper = mount(BaseFormSelect, { props: { options: cities, label: 'İl', required, modelValue } })
    expect(wrapper.find('label .text-qmr_danger').exists()).toBe(starred)
    expect(wrapper.get('label').text()).toBe(starred ? 'İl *' : 'İl')
  })
})
