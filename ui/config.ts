/**
 * Build settings of the web application. Each is fixed when the bundle is
 * built (see vite.config.ts), so a school's copy always talks to the service
 * and shows the sites it was built for.
 */

/** Base address of the maker's service: scheme and host, no trailing "/". */
export const API_DOMAIN: string = __API_DOMAIN__.replace(/\/+$/, '')

/** The maker's web site, opened from its banner. */
export const MAKER_SITE_URL: string = __MAKER_SITE_URL__

/** The partner's web site, opened from its banner. */
export const PARTNER_SITE_URL: string = __PARTNER_SITE_URL__
