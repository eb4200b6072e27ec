/**
 * The width of an element's content box (its width less its side paddings
 * and borders), read when the component is mounted and followed as the
 * element is resized.
 */
import { onBeforeUnmount, onMounted, readonly, ref, type Ref } from 'vue'

function contentWidth(element: HTMLElement): number {
  const style = getComputedStyle(element)
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'] as const
  const edges = sides.reduce((sum, side) => sum + (parseFloat(style[side]) || 0), 0)
  return Math.max(0, element.getBoundingClientRect().width - edges)
}

export function useElementWidth(target: Readonly<Ref<HTMLElement | null>>): Readonly<Ref<number>> {
  const width = ref(0)
  let observer: ResizeObserver | null = null

  onMounted(() => {
    const element = target.value
    if (!element) return
    width.value = contentWidth(element)
    observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1]
      if (entry) width.value = entry.contentRect.width
    })
    observer.observe(element)
  })

  onBeforeUnmount(() => {
    observer?.disconnect()
    observer = null
  })

  return readonly(width)
}
