import { invoke } from './core'

/**
 * Opens addresses outside the web view: web addresses in the system browser,
 * "mailto:" in the mail program. Only mail, telephone and web addresses are
 * accepted by the native side. Links with target "_blank" (or clicked with
 * Ctrl or Shift) are taken over by the shell itself and need no call here.
 */
export async function openUrl(url: string | URL): Promise<void> {
  await invoke<null>('plugin:opener|open_url', { url: String(url) })
}

/** Shows a file or folder in the file manager. */
export async function revealItemInDir(path: string): Promise<void> {
  await invoke<null>('plugin:opener|reveal_item_in_dir', { path })
}
