import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { i18n } from '@/i18n'
import CopyScheduleModal from './CopyScheduleModal.vue'

let wrapper: VueWrapper | null = null

async function draw(sourceDay: number) {
  wrapper = mount(CopyScheduleModal, {
    props: { visible: true, sourceDay },
    global: { plugins: [i18n] },
    attachTo: document.body,
  })
  await flushPromises()
  return wrapper
}

// The picker is drawn into the document body, outside the wrapper.
const box = (day: number) => document.querySelector<HTMLInputElement>(`[data-testid="copy-day-${day}"]`)!
const button = (name: 'confirm' | 'cancel') => document.querySelector<HTMLButtonElement>(`[data-testid="copy-${name}"]`)!

async function tick(day: number, checked = true): Promise<void> {
  box(day).checked = checked
  box(day).dispatchEvent(new Event('change'))
  await flushPromises()
}

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('CopyScheduleModal', () => {
  it('offers the seven weekdays in order under its heading, the shown day disabled', async () => {
    await draw(2)
    expect(document.body.textContent).toContain('Günleri Seçiniz')
    const labels = [...document.querySelectorAll('.copy-day')].map((label) => label.textContent?.trim())
    expect(labels).toEqual(['Pazartesi', 'Salı', 'Çarşamba', 'Perşembe', 'Cuma', 'Cumartesi', 'Pazar'])
    expect([0, 1, 2, 3, 4, 5, 6].map((day) => box(day).disabled)).toEqual([false, false, true, false, false, false, false])
  })

  it('copies the chosen days in the order they were ticked, without an untick, and empties its choice', async () => {
    const view = await draw(2)
    expect(button('confirm').disabled).toBe(true)
    await tick(5)
    await tick(0)
    await tick(3)
    await tick(0, false)
    await tick(6)
    button('confirm').click()
    await flushPromises()
    expect(view.emitted('copy')).toEqual([[[5, 3, 6]]])
    expect(button('confirm').disabled).toBe(true)
  })

  it('cancels by its button, its close button and its backdrop, each time forgetting the choice', async () => {
    const view = await draw(0)
    const closers = [
      () => button('cancel').click(),
      () => document.querySelector<HTMLButtonElement>('.modal-close')!.click(),
      () => document.querySelector<HTMLElement>('.modal-backdrop')!.click(),
    ]
    for (const close of closers) {
      await tick(4)
      close()
      await flushPromises()
      expect(button('confirm').disabled).toBe(true)
    }
    expect(view.emitted('cancel')).toHaveLength(3)
    expect(view.emitted('copy')).toBeUndefined()
  })

  it('opens again with every box unticked', async () => {
    const view = await draw(1)
    await tick(3)
    await view.setProps({ visible: false })
    await view.setProps({ visible: true })
    await flushPromises()
    expect([0, 2, 3, 4, 5, 6].some((day) => box(day).checked)).toBe(false)
    expect(button('confirm').disabled).toBe(true)
  })
})
