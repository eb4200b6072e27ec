import { defineStore } from 'pinia'
import { ref } from 'vue'

/** The four kinds of alert; each is also the message key of its title. */
export type AlertType = 'success' | 'error' | 'warning' | 'info'

export interface AlertItem {
  id: string
  type: AlertType
  message: string
  /** Milliseconds until the alert closes by itself; 0 or less keeps it. */
  duration: number
  closable: boolean
}

/** Errors stay longer so that they can be read before they go. */
const ERROR_DURATION_MS = 7000
const DEFAULT_DURATION_MS = 3000

function newAlertId(): string {
  const suffix = Math.random().toString(36).slice(2, 11)
  return `alert-${Date.now()}-${suffix}`
}

export const useAlertStore = defineStore('alert', () => {
  const alerts = ref<AlertItem[]>([])

  function show(type: AlertType, message: string, duration?: number): string {
    const item: AlertItem = {
      id: newAlertId(),
      type,
      message,
      duration: duration ?? (type === 'error' ? ERROR_DURATION_MS : DEFAULT_DURATION_MS),
      closable: true,
    }
    alerts.value.push(item)
    return item.id
  }

  const success = (message: string, duration?: number) => show('success', message, duration)
  const error = (message: string, duration?: number) => show('error', message, duration)
  const warning = (message: string, duration?: number) => show('warning', message, duration)
  const info = (message: string, duration?: number) => show('info', message, duration)

  function dismiss(id: string): void {
    const index = alerts.value.findIndex((item) => item.id === id)
    if (index !== -1) alerts.value.splice(index, 1)
  }

  function clear(): void {
    alerts.value = []
  }

  return { alerts, show, success, error, warning, info, dismiss, clear }
})

/**
 * What pages use to raise alerts. Callers pass texts already translated, so
 * an alert keeps the language of the moment it was raised.
 */
export function useAlert() {
  const store = useAlertStore()
  return {
    show: store.show,
    success: store.success,
    error: store.error,
    warning: store.warning,
    info: store.info,
    dismiss: store.dismiss,
    clear: store.clear,
  }
}
