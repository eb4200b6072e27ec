import { invoke } from './core'

/** The product name, "Tavrel Zil". */
export async function getName(): Promise<string> {
  return invoke<string>('plugin:app|name')
}

/** The program's own version, compared with the maker's service. */
export async function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

export async function getIdentifier(): Promise<string> {
  return invoke<string>('plugin:app|identifier')
}

/** The version of the desktop shell that hosts the page. */
export async function getShellVersion(): Promise<string> {
  return invoke<string>('plugin:app|shell_version')
}
