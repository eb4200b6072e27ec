import { fetch } from '@/native/http'
import { getVersion } from '@/native/app'
import { API_DOMAIN } from '@/config'

/** Outcomes of a gate check; the last three are also the error page's types. */
export const ConnectionCheckResult = {
  NONE: 'none',
  NO_INTERNET: 'no-internet',
  UPDATE: 'update',
  SERVER_ERROR: 'server-error',
} as const

export type ConnectionCheckResult = (typeof ConnectionCheckResult)[keyof typeof ConnectionCheckResult]

/** The error page's types. */
export type ErrorPageType = Exclude<ConnectionCheckResult, 'none'>

export interface VersionCheckResult {
  result: 'none' | 'update' | 'server-error'
  /** The service's version text; present with "update" only. */
  version?: unknown
}

export const VERSION_PATH = '/api/bells/getversion/v2'

/**
 * How long the version request may take. At a first start the splash waits
 * for it and no bell is heard before the gate has run, so a service that
 * accepts the connection but never answers must not hold the frame for ever;
 * it counts as a service that cannot be reached.
 */
export const VERSION_REQUEST_TIMEOUT_MS = 30_000

/** The online flag of the web view and the maker's current version. */
export function useConnectivity() {
  console.log('API_DOMAIN ', API_DOMAIN)

  function checkInternet(): boolean {
    const online = navigator.onLine
    console.log('check internet ', online)
    return online
  }

  async function checkAppVersion(): Promise<VersionCheckResult> {
    console.log('API_DOMAIN ', API_DOMAIN)
    const limit = new AbortController()
    const timer = setTimeout(() => limit.abort(new Error('The version request timed out')), VERSION_REQUEST_TIMEOUT_MS)
    try {
      const response = await fetch(`${API_DOMAIN}${VERSION_PATH}`, {
        method: 'GET',
        headers: { RirizeZori: 'true' },
        signal: limit.signal,
      })
      if (!response.ok) return { result: ConnectionCheckResult.SERVER_ERROR }
      const body: unknown = await response.json()
      if (body === null) throw new TypeError('The version answer is null')
      const ownVersion = await getVersion()
      // Any difference asks for the download, an older service version and a
      // missing version included: the service names the one version to run.
      const version = (body as { version?: unknown }).version
      if (version !== ownVersion) return { result: ConnectionCheckResult.UPDATE, version }
      return { result: ConnectionCheckResult.NONE }
    } catch (error) {
      console.error('Version check failed:', error)
      return { result: ConnectionCheckResult.SERVER_ERROR }
    } finally {
      clearTimeout(timer)
    }
  }

  return { checkInternet, checkAppVersion }
}
