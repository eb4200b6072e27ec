/// <reference types="vite/client" />

/** Build settings shared with the capability table (see CMakeLists.txt). */
declare const __API_DOMAIN__: string
declare const __MAKER_SITE_URL__: string
declare const __PARTNER_SITE_URL__: string

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

/** The icons the pages name, cut from their sets at build time (theme/iconSubset.ts). */
declare module 'virtual:icon-sets' {
  import type { IconifyJSON } from '@iconify/vue'
  const sets: IconifyJSON[]
  export default sets
}
