import { readFileSync } from 'node:fs'
import { dirname, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const { openUrl } = await import('./opener')

// The link handler is the opener's page script in the native plugin; the
// test runs that very script in a document.
function linkScript(): string {
  const here = dirname(fileURLToPath(import.meta.url))
  const source = readFileSync(resolve(here, '../../src/shell/plugins/opener_plugin.cpp'), 'utf8')
  const match = /R"JS\(([\s\S]*?)\)JS"/.exec(source)
  if (!match?.[1]) throw new Error('the opener plugin holds no page script')
  return match[1]
}

describe('link handling of the opener', () => {
  const ipc = { invoke: vi.fn(), registerCallback: vi.fn(), unregisterCallback: vi.fn() }

  beforeAll(() => {
    // The test document follows a link while the click is still bubbling,
    // before the window's listeners ran; it must not go to the network.
    const navigation = (window as unknown as { happyDOM: { settings: { navigation: Record<string, boolean> } } }).happyDOM.settings
      .navigation
    navigation.disableMainFrameNavigation = true
    navigation.disableChildPageNavigation = true
    navigation.disableChildFrameNavigation = true
    Object.defineProperty(window, '__TZ_IPC__', { value: ipc, configurable: true })
    window.eval(linkScript())
    // The page script guards against a second install.
    window.eval(linkScript())
  })

  // Runs after the page script's listener: notes whether the script took the
  // click, then keeps the test document from following the link itself.
  let prevented = false
  const guard = (event: Event) => {
    prevented = event.defaultPrevented
    event.preventDefault()
  }

  afterEach(() => window.removeEventListener('click', guard))

  beforeEach(() => {
    window.addEventListener('click', guard)
    prevented = false
    ipc.invoke.mockReset()
    ipc.invoke.mockResolvedValue(null)
    document.body.innerHTML = `
      <a id="blank" target="_blank" href="https://www.sodrin.com.tr/"><span id="inner">site</span></a>
      <a id="mail" target="_blank" href="mailto:destek@example.com">mail</a>
      <a id="tel" target="_blank" href="tel:+902120000000">tel</a>
      <a id="file" target="_blank" href="file:///etc/hostname">file</a>
      <a id="plain" href="https://www.vuntaris.com.tr/">partner</a>
      <a id="handled" target="_blank" href="https://handled.example/">handled</a>`
    document.getElementById('handled')?.addEventListener('click', (event) => event.preventDefault())
  })

  function click(id: string, init: MouseEventInit = {}): boolean {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init })
    document.getElementById(id)?.dispatchEvent(event)
    return prevented
  }

  it.each([
    ['blank', {}, 'https://www.sodrin.com.tr/'],
    ['inner', {}, 'https://www.sodrin.com.tr/'],
    ['mail', {}, 'mailto:destek@example.com'],
    ['tel', {}, 'tel:+902120000000'],
    ['plain', { ctrlKey: true }, 'https://www.vuntaris.com.tr/'],
    ['plain', { shiftKey: true }, 'https://www.vuntaris.com.tr/'],
  ])('opens #%s %o in the system browser', (id, init, url) => {
    expect(click(id, init)).toBe(true)
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url })
  })

  it.each([
    ['file', {}],
    ['plain', {}],
    ['blank', { button: 1 }],
    ['blank', { metaKey: true }],
    ['blank', { altKey: true }],
    ['handled', {}],
  ])('leaves #%s %o to the web view', (id, init) => {
    expect(click(id, init)).toBe(id === 'handled')
    expect(ipc.invoke).not.toHaveBeenCalled()
  })
})

describe('openUrl', () => {
  it('hands the address to the native opener', async () => {
    invoke.mockResolvedValue(null)
    await openUrl(new URL('http://127.0.0.1:53270/Bell/TavrelZil.rar'))
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'http://127.0.0.1:53270/Bell/TavrelZil.rar' })
  })
})
