import { beforeEach, describe, expect, it, vi } from 'vitest'

const invoke = vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>()
vi.mock('./core', () => ({ invoke: (cmd: string, args?: Record<string, unknown>) => invoke(cmd, args) }))

const { AppWindow, dragAction, getCurrentWindow, installDragRegion } = await import('./window')

function press(target: Element, init: MouseEventInit = {}): MouseEvent {
  const event = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 1, ...init })
  target.dispatchEvent(event)
  return event
}

describe('drag region', () => {
  beforeEach(() => {
    invoke.mockReset()
    invoke.mockResolvedValue(null)
    document.body.innerHTML = `
      <header id="bar" data-tz-drag-region>
        <span id="title">Tavrel Zil</span>
        <div id="player"><input id="volume" type="range"></div>
        <button id="close"><svg id="icon"><path id="stroke"></path></svg></button>
        <a id="link" href="https://www.sodrin.com.tr">site</a>
        <div id="menu" role="menuitem"><span id="item">Aydınlık</span></div>
      </header>
      <main id="page"><p id="text">page</p></main>`
  })

  const byId = (id: string) => document.getElementById(id) as Element

  it.each([
    ['bar', 'drag'],
    ['title', 'drag'],
    ['player', 'drag'],
    ['volume', null],
    ['close', null],
    ['icon', null],
    ['stroke', null],
    ['link', null],
    ['item', null],
    ['text', null],
  ])('a press on #%s gives %s', (id, expected) => {
    let action: unknown = 'not called'
    document.addEventListener('mousedown', (event) => (action = dragAction(event)), { once: true })
    press(byId(id))
    expect(action).toBe(expected)
  })

  it('ignores other buttons and toggles maximise on a double click', () => {
    const results: unknown[] = []
    const record = (event: MouseEvent) => results.push(dragAction(event))
    document.addEventListener('mousedown', record)
    press(byId('title'), { button: 2 })
    press(byId('title'), { button: 1 })
    press(byId('title'), { detail: 2 })
    document.removeEventListener('mousedown', record)
    expect(results).toEqual([null, null, 'toggle-maximize'])
  })

  it('starts dragging and toggles maximise through the window commands', async () => {
    installDragRegion(document)
    installDragRegion(document) // a second install adds no second listener

    const first = press(byId('title'))
    expect(first.defaultPrevented).toBe(true)
    press(byId('bar'), { detail: 2 })
    const onButton = press(byId('close'))
    expect(onButton.defaultPrevented).toBe(false)
    press(byId('text'))

    expect(invoke.mock.calls.map(([cmd]) => cmd)).toEqual(['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize'])
  })
})

describe('window commands', () => {
  beforeEach(() => {
    invoke.mockReset()
    invoke.mockResolvedValue(true)
  })

  it('address the calling window unless a label is given', async () => {
    await getCurrentWindow().minimize()
    await new AppWindow('main').toggleMaximize()
    await new AppWindow('main').setResizable(false)
    expect(await getCurrentWindow().isMaximized()).toBe(true)
    expect(invoke.mock.calls).toEqual([
      ['plugin:window|minimize', {}],
      ['plugin:window|toggle_maximize', { label: 'main' }],
      ['plugin:window|set_resizable', { label: 'main', value: false }],
      ['plugin:window|is_maximized', {}],
    ])
  })
})
