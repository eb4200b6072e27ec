import { onMounted, onUnmounted, type Ref } from 'vue'

export interface ClickOutsideRegistration {
  listener: (event: Event) => void
}

type ElementRef = Ref<HTMLElement | null | undefined>

/**
 * Calls the callback for every event of its kind on the window, except one
 * that happened on a child of the element. An event on the element's own
 * surface counts as outside: a menu wrapper's padding closes the menu just
 * like a click anywhere else.
 */
function register(
  kind: 'click' | 'mouseout',
  target: ElementRef | null | undefined,
  callback: (event: Event) => void,
): ClickOutsideRegistration | undefined {
  if (!target) return undefined
  const listener = (event: Event) => {
    const element = target.value
    if (element && event.composedPath().includes(element) && event.target !== element) return
    callback(event)
  }
  onMounted(() => window.addEventListener(kind, listener))
  onUnmounted(() => window.removeEventListener(kind, listener))
  return { listener }
}

export function useClickOutside() {
  return {
    click: (target: ElementRef | null | undefined, callback: (event: Event) => void) => register('click', target, callback),
    mouseOut: (target: ElementRef | null | undefined, callback: (event: Event) => void) => register('mouseout', target, callback),
  }
}
