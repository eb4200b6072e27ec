import { invoke } from './core'

/**
 * Control of the program's windows, and the drag region of a frameless
 * window: an element carrying `data-tz-drag-region` moves the window when
 * pressed and toggles maximise when double-clicked. The region's listener is
 * installed when this module is first imported.
 */

export interface PhysicalSize {
  width: number
  height: number
}

export interface PhysicalPosition {
  x: number
  y: number
}

export type Theme = 'light' | 'dark'

export class AppWindow {
  /** Without a label the commands act on the window that calls them. */
  constructor(readonly label?: string) {}

  private call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const target = this.label === undefined ? {} : { label: this.label }
    return invoke<T>(`plugin:window|${command}`, { ...target, ...args })
  }

  async minimize(): Promise<void> {
    await this.call<null>('minimize')
  }
  async unminimize(): Promise<void> {
    await this.call<null>('unminimize')
  }
  async maximize(): Promise<void> {
    await this.call<null>('maximize')
  }
  async toggleMaximize(): Promise<void> {
    await this.call<null>('toggle_maximize')
  }
  async show(): Promise<void> {
    await this.call<null>('show')
  }
  async setFocus(): Promise<void> {
    await this.call<null>('set_focus')
  }
  async setResizable(resizable: boolean): Promise<void> {
    await this.call<null>('set_resizable', { value: resizable })
  }
  /** A close request: the program decides what closing does (it hides the main window). */
  async close(): Promise<void> {
    await this.call<null>('close')
  }
  async startDragging(): Promise<void> {
    await this.call<null>('start_dragging')
  }

  isMaximized(): Promise<boolean> {
    return this.call<boolean>('is_maximized')
  }
  isMinimized(): Promise<boolean> {
    return this.call<boolean>('is_minimized')
  }
  isVisible(): Promise<boolean> {
    return this.call<boolean>('is_visible')
  }
  isFocused(): Promise<boolean> {
    return this.call<boolean>('is_focused')
  }
  isDecorated(): Promise<boolean> {
    return this.call<boolean>('is_decorated')
  }
  isResizable(): Promise<boolean> {
    return this.call<boolean>('is_resizable')
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call<PhysicalSize>('inner_size')
  }
  outerSize(): Promise<PhysicalSize> {
    return this.call<PhysicalSize>('outer_size')
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.call<PhysicalPosition>('inner_position')
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call<PhysicalPosition>('outer_position')
  }
  scaleFactor(): Promise<number> {
    return this.call<number>('scale_factor')
  }
  title(): Promise<string> {
    return this.call<string>('title')
  }
  theme(): Promise<Theme | null> {
    return this.call<Theme | null>('theme')
  }
}

/** The window this page is shown in. */
export function getCurrentWindow(): AppWindow {
  return new AppWindow()
}

export const DRAG_REGION_ATTRIBUTE = 'data-tz-drag-region'

// A press on one of these, or inside one, keeps its own meaning instead of
// moving the window.
const INTERACTIVE = [
  'a[href]',
  'button',
  'input',
  'select',
  'textarea',
  'option',
  'label',
  'summary',
  'audio[controls]',
  'video[controls]',
  '[contenteditable]:not([contenteditable="false"])',
  '[role="button"]',
  '[role="link"]',
  '[role="menuitem"]',
  '[role="checkbox"]',
  '[role="radio"]',
  '[role="switch"]',
  '[role="slider"]',
  '[role="tab"]',
].join(',')

export type DragAction = 'drag' | 'toggle-maximize'

/**
 * What a mouse press does to the window: a primary-button press on a drag
 * region, or on a part of it that is not a control, drags; the second press
 * of a double click toggles maximise; anything else is the page's.
 */
export function dragAction(event: MouseEvent): DragAction | null {
  if (event.button !== 0) return null
  const target = event.target
  if (!(target instanceof Element)) return null
  const region = target.closest(`[${DRAG_REGION_ATTRIBUTE}]`)
  if (!region) return null
  for (let element: Element | null = target; element && element !== region; element = element.parentElement) {
    if (element.matches(INTERACTIVE)) return null
  }
  return event.detail === 2 ? 'toggle-maximize' : 'drag'
}

const installed = new WeakSet<Document>()

/** Installs the drag region's listener on a document once. */
export function installDragRegion(target: Document = document): void {
  if (installed.has(target)) return
  installed.add(target)
  target.addEventListener('mousedown', (event) => {
    const action = dragAction(event)
    if (!action) return
    // Keeps the press from selecting the title bar's text.
    event.preventDefault()
    const command = action === 'drag' ? 'start_dragging' : 'internal_toggle_maximize'
    invoke<null>(`plugin:window|${command}`).catch((error: unknown) => {
      console.error('[Window] drag region', command, error)
    })
  })
}

if (typeof document !== 'undefined') {
  installDragRegion(document)
}
