export { useTheme, THEME_STORAGE_KEY, type ThemeName } from './useTheme'
export { installIcons, Icon } from './icons'
