import { invoke } from './core'

/** The base folders the shell can resolve; only the application-data folder is used. */
export enum BaseDirectory {
  AppData = 1,
}

/** The application's own data folder, where the database and imported sounds live. */
export async function appDataDir(): Promise<string> {
  return invoke<string>('plugin:path|resolve_directory', { directory: BaseDirectory.AppData })
}

export async function join(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|join', { paths })
}

export async function normalize(path: string): Promise<string> {
  return invoke<string>('plugin:path|normalize', { path })
}

export async function resolve(...paths: string[]): Promise<string> {
  return invoke<string>('plugin:path|resolve', { paths })
}

export async function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>('plugin:path|basename', { path, ext })
}

export async function dirname(path: string): Promise<string> {
  return invoke<string>('plugin:path|dirname', { path })
}

export async function extname(path: string): Promise<string> {
  return invoke<string>('plugin:path|extname', { path })
}

export async function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:path|is_absolute', { path })
}
