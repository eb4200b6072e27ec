import { beforeEach, describe, expect, it, vi } from 'vitest'

// The theme is one value for the whole document, so each case loads the
// module afresh, as a new start of the web application would.
async function startTheme() {
  vi.resetModules()
  const { useTheme } = await import('./useTheme')
  return useTheme()
}

const attribute = () => document.documentElement.getAttribute('data-theme')

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
})

describe('useTheme at start', () => {
  it('keeps a stored "light" and applies it', async () => {
    localStorage.setItem('theme', 'light')
    const { theme } = await startTheme()
    expect(theme.value).toBe('light')
    expect(attribute()).toBe('light')
    expect(localStorage.getItem('theme')).toBe('light')
  })

  it.each([
    ['missing', null],
    ['empty', ''],
    ['"blue"', 'blue'],
  ])('with a %s value shows dark without touching storage or the document', async (_case, stored) => {
    if (stored !== null) localStorage.setItem('theme', stored)
    const { theme, setTheme } = await startTheme()
    expect(theme.value).toBe('dark')
    expect(attribute()).toBeNull()
    expect(localStorage.getItem('theme')).toBe(stored)
    // The frame's start-up then writes the dark theme over whatever was there.
    setTheme(localStorage.getItem('theme') === 'light' ? 'light' : 'dark')
    expect(localStorage.getItem('theme')).toBe('dark')
    expect(attribute()).toBe('dark')
  })
})

describe('setTheme', () => {
  it('sets the value, the stored choice and the document attribute, for every caller', async () => {
    const first = await startTheme()
    const { useTheme } = await import('./useTheme')
    const second = useTheme()
    first.setTheme('light')
    expect(second.theme.value).toBe('light')
    expect(localStorage.getItem('theme')).toBe('light')
    expect(attribute()).toBe('light')
  })

  it('is remembered for the next start', async () => {
    ;(await startTheme()).setTheme('light')
    const { theme } = await startTheme()
    expect(theme.value).toBe('light')
  })
})
