/**
 * The command channel to the native host. The shell injects `window.__TZ_IPC__`
 * into every page before the page's own scripts; `invoke` sends one command
 * with its argument object and resolves with the answer or rejects with the
 * error text (a string).
 */

export interface IpcBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>
  registerCallback(callback: (message: unknown) => void): number
  unregisterCallback(id: number): void
}

declare global {
  interface Window {
    __TZ_IPC__?: IpcBridge
  }
}

function bridge(): IpcBridge {
  const ipc = window.__TZ_IPC__
  if (!ipc) {
    throw new Error('The native command channel is not available in this page')
  }
  return ipc
}

/** Calls a native command; plugin commands are named "plugin:KEY|CMD". */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error))
  }
}

/** Registers a page callback that the native side can call by its id. */
export function registerCallback(callback: (message: unknown) => void): number {
  return bridge().registerCallback(callback)
}

export function unregisterCallback(id: number): void {
  window.__TZ_IPC__?.unregisterCallback(id)
}

/** The origin of the shell's local-file scheme. */
export const LOCAL_FILE_ORIGIN = 'asset://localhost'

/**
 * The local-file address of an absolute path on disk. The whole path is one
 * encoded component, so separators and drive letters survive unchanged.
 */
export function convertFileSrc(path: string): string {
  return `${LOCAL_FILE_ORIGIN}/${encodeURIComponent(path)}`
}
