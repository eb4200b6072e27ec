import { createRouter, createWebHistory, type RouteRecordRaw, type RouterHistory } from 'vue-router'
import { getAppSettings } from '@/db'
import HomePage from '@/home/HomePage.vue'

/** Which frame a page is drawn in. */
export type LayoutName = 'empty' | 'admin-panel'

declare module 'vue-router' {
  interface RouteMeta {
    layout?: LayoutName
  }
}

// Only the home page is part of the start; every other page, and what only it
// needs (the location data set of the institution form above all), is loaded
// when it is first opened.
const SetupPage = () => import('@/setup/SetupPage.vue')
const ErrorPage = () => import('./pages/ErrorPage.vue')
const SettingsPage = () => import('@/setup/SettingsPage.vue')
const CeremonyPage = () => import('@/bells/CeremonyPage.vue')
const BellPage = () => import('@/bells/BellPage.vue')
const HoursPage = () => import('@/schedule/HoursPage.vue')

export const routes: RouteRecordRaw[] = [
  { path: '/setup', name: 'setup', component: SetupPage, meta: { layout: 'empty' } },
  { path: '/error', name: 'error', component: ErrorPage, meta: { layout: 'empty' } },
  { path: '/', name: 'home', component: HomePage, meta: { layout: 'admin-panel' } },
  { path: '/ceremony', name: 'ceremony', component: CeremonyPage, meta: { layout: 'admin-panel' } },
  { path: '/settings', name: 'settings', component: SettingsPage, meta: { layout: 'admin-panel' } },
  { path: '/settings/settings', name: 'settings-settings', component: SettingsPage, meta: { layout: 'admin-panel' } },
  { path: '/settings/bell', name: 'settings-bell', component: BellPage, meta: { layout: 'admin-panel' } },
  { path: '/settings/hours', name: 'settings-hours', component: HoursPage, meta: { layout: 'admin-panel' } },
  {
    path: '/playlist/:id',
    name: 'playlist-detail',
    component: () => import('@/playlists/PlaylistPage.vue'),
    meta: { layout: 'admin-panel' },
  },
]

/** Pages that open before the institution has been set up. */
const OPEN_ROUTES = new Set(['setup', 'error'])

/**
 * Creates the router with its guard. Every page but setup and error stays
 * closed until the settings row exists; the guard reads the database on
 * each navigation, so a row just written by the setup page lets the very
 * next navigation through.
 */
export function createAppRouter(history: RouterHistory = createWebHistory()) {
  const router = createRouter({ history, routes })
  router.beforeEach(async (to) => {
    if (typeof to.name === 'string' && OPEN_ROUTES.has(to.name)) return true
    try {
      return (await getAppSettings()) ? true : { name: 'setup' }
    } catch (error) {
      console.error('[Router] Ayarlar okunamadı, geçiş iptal edildi:', error)
      return false
    }
  })
  return router
}

/**
 * The window opens the index document by its file name; the application's
 * own start page is "/".
 */
export function normaliseStartPath(): void {
  if (window.location.pathname === '/index.html') {
    window.history.replaceState(window.history.state, '', `/${window.location.search}${window.location.hash}`)
  }
}
