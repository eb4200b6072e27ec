import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { i18n } from '@/i18n'
import InputHourMinute from './InputHourMinute.vue'

let wrapper: VueWrapper<InstanceType<typeof InputHourMinute>>

/** The control bound to a value as a page binds it, so every emitted value comes back as modelValue. */
function draw(modelValue = '') {
  wrapper = mount(InputHourMinute, {
    props: {
      modelValue,
      'onUpdate:modelValue': (value: string) => wrapper.setProps({ modelValue: value }),
    },
    global: { plugins: [i18n] },
    attachTo: document.body,
  })
  return wrapper
}

function field(): HTMLInputElement {
  return wrapper.find('input').element
}

/**
 * One key press as the web view delivers it: the key event, and for a
 * character the field did not refuse, its insertion at the selection
 * followed by the input event. Answers whether the key was accepted.
 */
async function press(key: string, modifiers: KeyboardEventInit = {}): Promise<boolean> {
  const input = field()
  const event = new KeyboardEvent('keydown', { key, cancelable: true, bubbles: true, ...modifiers })
  input.dispatchEvent(event)
  if (event.defaultPrevented) return false
  if (key.length === 1 && !modifiers.ctrlKey && !modifiers.metaKey) {
    const start = input.selectionStart ?? input.value.length
    const end = input.selectionEnd ?? input.value.length
    input.value = input.value.slice(0, start) + key + input.value.slice(end)
    await wrapper.find('input').trigger('input')
  }
  return true
}

async function typeKeys(keys: string): Promise<string[]> {
  await wrapper.find('input').trigger('focus')
  const shown: string[] = []
  for (const key of keys) {
    await press(key)
    shown.push(field().value)
  }
  return shown
}

async function paste(text: string): Promise<void> {
  field().value = text
  await wrapper.find('input').trigger('input')
}

async function leave(): Promise<void> {
  await wrapper.find('input').trigger('blur')
}

const emitted = (name: 'update:modelValue' | 'complete') => (wrapper.emitted(name) ?? []).map((args) => args[0])

beforeEach(() => {
  vi.useFakeTimers()
})

afterEach(() => {
  wrapper.unmount()
  vi.useRealTimers()
})

describe('InputHourMinute', () => {
  it('is a centred five-character field with the time placeholder', () => {
    draw()
    expect(field().maxLength).toBe(5)
    expect(field().placeholder).toBe('SS:DD')
  })

  it('masks each digit as typed and reports the completed time 100 ms after the last digit', async () => {
    draw()
    expect(await typeKeys('0830')).toEqual(['0', '08', '08:3', '08:30'])
    expect(emitted('update:modelValue')).toEqual(['0', '08', '08:3', '08:30'])
    expect(wrapper.props('modelValue')).toBe('08:30')

    vi.advanceTimersByTime(99)
    expect(wrapper.emitted('complete')).toBeUndefined()
    vi.advanceTimersByTime(1)
    expect(wrapper.emitted('complete')).toHaveLength(1)
  })

  it('never completes an hour past 23, and clamps it when the field is left', async () => {
    draw()
    expect(await typeKeys('2530')).toEqual(['2', '25', '25:3', '25:30'])
    vi.advanceTimersByTime(500)
    expect(wrapper.emitted('complete')).toBeUndefined()
    await leave()
    expect(field().value).toBe('23:30')
    expect(wrapper.props('modelValue')).toBe('23:30')
    vi.advanceTimersByTime(500)
    expect(wrapper.emitted('complete')).toBeUndefined()
  })

  it.each([
    ['830', '23:00'],
    ['8', '08:00'],
    ['083', '08:30'],
    ['1275', '12:59'],
  ])('reads %s as %s when the field is left, without completing', async (keys, settled) => {
    draw()
    await typeKeys(keys)
    await leave()
    expect(field().value).toBe(settled)
    expect(emitted('update:modelValue').at(-1)).toBe(settled)
    vi.advanceTimersByTime(500)
    expect(wrapper.emitted('complete')).toBeUndefined()
  })

  it('refuses letters, the colon and other characters, and a fifth digit unless part of the text is selected', async () => {
    draw()
    await typeKeys('0830')
    const refused = await Promise.all(['a', ':', ' ', '-', '5'].map((key) => press(key)))
    expect(refused).toEqual([false, false, false, false, false])
    expect(field().value).toBe('08:30')

    field().setSelectionRange(3, 5)
    expect(await press('4')).toBe(true)
    expect(field().value).toBe('08:4')
  })

  it('lets editing, moving and shortcut keys through', async () => {
    draw()
    await typeKeys('0830')
    for (const key of ['Backspace', 'Delete', 'Tab', 'Escape', 'Enter', 'ArrowLeft', 'ArrowRight']) {
      expect(await press(key), key).toBe(true)
    }
    expect(await press('v', { ctrlKey: true })).toBe(true)
    expect(await press('a', { metaKey: true })).toBe(true)
    expect(await press('ArrowUp')).toBe(false)
  })

  it.each([
    ['0830', '08:30'],
    ['08:30', '08:30'],
    ['8.30 Uhr', '83:0'],
  ])('masks the pasted text %j as %j', async (text, shown) => {
    draw()
    await wrapper.find('input').trigger('focus')
    await paste(text)
    expect(field().value).toBe(shown)
    vi.advanceTimersByTime(100)
    expect(emitted('complete').length).toBe(shown === '08:30' ? 1 : 0)
  })

  it('stores empty text when the field is emptied and left', async () => {
    draw('08:30')
    await wrapper.find('input').trigger('focus')
    await paste('')
    await leave()
    expect(field().value).toBe('')
    expect(wrapper.props('modelValue')).toBe('')
  })

  it('reports nothing when a complete time is left as it is', async () => {
    draw('08:30')
    await wrapper.find('input').trigger('focus')
    await leave()
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })

  it('shows values from outside masked, but not while it has the focus', async () => {
    draw('0745')
    expect(field().value).toBe('07:45')
    await wrapper.setProps({ modelValue: '09:10' })
    expect(field().value).toBe('09:10')

    await wrapper.find('input').trigger('focus')
    await wrapper.setProps({ modelValue: '10:00' })
    expect(field().value).toBe('09:10')
  })
})
