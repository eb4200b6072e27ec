import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import ConfirmationContainer from './ConfirmationContainer.vue'
import { useConfirmation, useConfirmationStore } from './confirmation'

let container: VueWrapper | undefined

afterEach(() => {
  container?.unmount()
  container = undefined
})

const dialog = () => document.body.querySelector<HTMLElement>('.confirmation-dialog')
const buttons = () => [...dialog()!.querySelectorAll<HTMLButtonElement>('.modal-footer button')]

describe('confirmation store', () => {
  it('fills in the defaults and opens on the next tick', async () => {
    const store = useConfirmationStore()
    void store.show({ title: 'T', message: 'M', confirmText: undefined })
    expect(store.options).toEqual({ title: 'T', message: 'M', confirmText: 'Evet', cancelText: 'Hayır', variant: 'danger' })
    expect(store.visible).toBe(false)
    await nextTick()
    expect(store.visible).toBe(true)
  })

  it.each([
    ['confirm', true],
    ['cancel', false],
  ] as const)('answers %s with %s, hides the dialog and keeps the options', async (action, answer) => {
    const store = useConfirmationStore()
    const asked = store.show({ title: 'T', message: 'M', variant: 'info', confirmText: 'Sil' })
    await nextTick()
    store[action]()
    await expect(asked).resolves.toBe(answer)
    expect(store.visible).toBe(false)
    expect(store.options).toMatchObject({ title: 'T', variant: 'info', confirmText: 'Sil', cancelText: 'Hayır' })
  })

  it('only hides the dialog when no question is pending', () => {
    const store = useConfirmationStore()
    store.visible = true
    store.confirm()
    expect(store.visible).toBe(false)
    expect(store.options).toBeNull()
  })

  it('answers "no" to a pending question that a second one replaces, and the second as the user does', async () => {
    const store = useConfirmationStore()
    const first = store.show({ title: 'first', message: '' })
    const second = store.show({ title: 'second', message: '' })
    await expect(first).resolves.toBe(false)
    expect(store.options?.title).toBe('second')
    store.confirm()
    await expect(second).resolves.toBe(true)
  })
})

describe('confirmation container', () => {
  // The answer is wrapped so that awaiting the drawing does not await the answer.
  async function ask(): Promise<{ answer: Promise<boolean> }> {
    container = mount(ConfirmationContainer, { attachTo: document.body })
    const answer = useConfirmation().show({ title: 'Silme İşlemi Onayı', message: 'Emin misiniz?' })
    await nextTick()
    await nextTick()
    return { answer }
  }

  it('draws nothing before the first question', () => {
    container = mount(ConfirmationContainer, { attachTo: document.body })
    expect(dialog()).toBeNull()
  })

  it('shows "Hayır" then "Evet" with the danger styling, and "Evet" answers true', async () => {
    const { answer } = await ask()
    expect(dialog()!.classList).toContain('confirmation-danger')
    expect(dialog()!.querySelector('.modal-header')!.textContent).toContain('Silme İşlemi Onayı')
    expect(dialog()!.querySelector('.modal-body')!.textContent).toBe('Emin misiniz?')
    expect(buttons().map((button) => button.textContent!.trim())).toEqual(['Hayır', 'Evet'])
    expect(dialog()!.querySelector('.modal-close')).toBeNull()
    buttons()[1]!.click()
    await expect(answer).resolves.toBe(true)
    await nextTick()
    expect(dialog()).toBeNull()
  })

  it('answers false on "Hayır"', async () => {
    const { answer } = await ask()
    buttons()[0]!.click()
    await expect(answer).resolves.toBe(false)
  })

  it('neither answers nor hides on a click of the backdrop or Escape', async () => {
    const { answer } = await ask()
    let settled = false
    void answer.then(() => (settled = true))
    document.body.querySelector<HTMLElement>('.modal-backdrop')!.click()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await flushPromises()
    expect(settled).toBe(false)
    expect(useConfirmationStore().visible).toBe(true)
    expect(dialog()).not.toBeNull()
  })
})
