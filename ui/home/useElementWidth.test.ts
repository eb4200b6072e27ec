import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref } from 'vue'
import { ReportingResizeObserver } from '@/test-utils/resizeObserver'
import { useElementWidth } from './useElementWidth'

const mounted: VueWrapper[] = []

afterEach(() => {
  for (const view of mounted.splice(0)) view.unmount()
  vi.unstubAllGlobals()
  vi.restoreAllMocks()
})

describe('useElementWidth', () => {
  beforeEach(() => {
    ReportingResizeObserver.active = []
    vi.stubGlobal('ResizeObserver', ReportingResizeObserver)
  })

  function measured(style: string, boxWidth: number) {
    const element = ref<HTMLElement | null>(null)
    let width = ref(NaN) as Readonly<ReturnType<typeof useElementWidth>>
    const view = mount(
      defineComponent({
        setup() {
          width = useElementWidth(element)
          return () => h('div', { ref: element, style })
        },
      }),
      { attachTo: document.body },
    )
    mounted.push(view)
    return { view, width: () => width.value, boxWidth }
  }

  it.each([
    ['no paddings or borders', '', 640, 640],
    ['side paddings', 'padding: 0 24px', 640, 592],
    ['paddings and borders', 'padding: 4px 10px; border: 3px solid black', 640, 614],
  ])('reads the content box when mounted: %s', (_, style, boxWidth, content) => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: boxWidth } as DOMRect)
    const { view, width } = measured(style, boxWidth)
    expect(width()).toBe(content)
    expect(ReportingResizeObserver.active[0]!.observed).toEqual([view.element])
  })

  it('follows the widths the observer reports, and stops observing when removed', async () => {
    const { view, width } = measured('', 0)
    ReportingResizeObserver.active[0]!.report(812)
    await nextTick()
    expect(width()).toBe(812)
    ReportingResizeObserver.active[0]!.report(300)
    expect(width()).toBe(300)
    view.unmount()
    mounted.splice(0)
    expect(ReportingResizeObserver.active).toEqual([])
  })
})
