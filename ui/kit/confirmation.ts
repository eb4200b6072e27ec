import { defineStore } from 'pinia'
import { nextTick, ref } from 'vue'

export type ConfirmationVariant = 'danger' | 'warning' | 'info'

export interface ConfirmationOptions {
  title: string
  message: string
  confirmText?: string
  cancelText?: string
  variant?: ConfirmationVariant
}

/** The options as the dialog draws them, every default filled in. */
export type ResolvedConfirmationOptions = Required<ConfirmationOptions>

export const useConfirmationStore = defineStore('confirmation', () => {
  const visible = ref(false)
  const options = ref<ResolvedConfirmationOptions | null>(null)
  // The answer of the one pending question.
  let answer: ((confirmed: boolean) => void) | null = null

  function show(asked: ConfirmationOptions): Promise<boolean> {
    // A newer question replaces a pending one (a page asking on its own, not
    // the user); the earlier caller is answered "no" rather than left
    // waiting for ever, so nothing it guards is done unasked.
    answer?.(false)
    options.value = { confirmText: 'Evet', cancelText: 'Hayır', variant: 'danger', ...dropUndefined(asked) }
    const pending = new Promise<boolean>((resolve) => {
      answer = resolve
    })
    // Opening on the next tick lets the dialog mount hidden first, so that
    // its entrance animation runs.
    void nextTick(() => {
      visible.value = true
    })
    return pending
  }

  function settle(confirmed: boolean): void {
    const resolve = answer
    answer = null
    visible.value = false
    resolve?.(confirmed)
  }

  const confirm = () => settle(true)
  const cancel = () => settle(false)

  return { visible, options, show, confirm, cancel }
})

/** An option left undefined by the caller keeps its default. */
function dropUndefined(asked: ConfirmationOptions): ConfirmationOptions {
  return Object.fromEntries(Object.entries(asked).filter(([, value]) => value !== undefined)) as unknown as ConfirmationOptions
}

/** What pages use to ask a yes/no question and await the answer. */
export function useConfirmation() {
  const store = useConfirmationStore()
  return { show: (asked: ConfirmationOptions) => store.show(asked) }
}
