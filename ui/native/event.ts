import { invoke, registerCallback, unregisterCallback } from './core'

/** What a listener receives for one delivery of an event. */
export interface NativeEvent<T> {
  event: string
  id: number
  payload: T
}

export type UnlistenFn = () => void

/**
 * Subscribes to a native event. The subscription goes through the shell's
 * event plugin, so only events the page is allowed to hear are delivered.
 */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const id = registerCallback((message) => handler(message as NativeEvent<T>))
  try {
    await invoke('plugin:event|listen', { event, handler: id })
  } catch (error) {
    unregisterCallback(id)
    throw error
  }
  return () => {
    unregisterCallback(id)
    void invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => undefined)
  }
}

/** Delivers an event to every listener of every page. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}

/** Delivers an event to the listeners of one window. */
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
