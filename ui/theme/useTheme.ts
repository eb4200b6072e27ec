import { ref } from 'vue'

export type ThemeName = 'light' | 'dark'

/** Local-storage key of the visible theme. */
export const THEME_STORAGE_KEY = 'theme'

// One theme for the whole document: every caller sees the same value, so
// the header's sun and moon follow a change made anywhere else.
const theme = ref<ThemeName>('dark')

function isThemeName(value: unknown): value is ThemeName {
  return value === 'light' || value === 'dark'
}

function setTheme(name: ThemeName): void {
  theme.value = name
  localStorage.setItem(THEME_STORAGE_KEY, name)
  document.documentElement.setAttribute('data-theme', name)
}

/**
 * Chooses the visible theme and remembers it for the next start. A stored
 * value other than "light" or "dark" is ignored here; the frame's start-up
 * then writes "dark" over it.
 */
export function useTheme() {
  const stored = localStorage.getItem(THEME_STORAGE_KEY)
  if (isThemeName(stored)) setTheme(stored)
  return { theme, setTheme }
}
