import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { i18n, setI18nLocale } from '@/i18n'
import { installIcons } from '@/theme/icons'
import BellRingingOverlay from './BellRingingOverlay.vue'

const CIRCUMFERENCE = 2 * Math.PI * 85
let wrapper: VueWrapper | null = null

function show(props: { visible?: boolean; bellName?: string; duration: number; remainingTime: number }) {
  wrapper = mount(BellRingingOverlay, {
    props: { visible: true, bellName: 'entry', ...props },
    attachTo: document.body,
    global: { plugins: [i18n, { install: (app) => installIcons(app) }] },
  })
  return wrapper
}

function overlay(): HTMLElement | null {
  return document.body.querySelector('[data-testid="bell-overlay"]')
}

function text(testId: string): string {
  return document.body.querySelector(`[data-testid="${testId}"]`)?.textContent?.trim() ?? ''
}

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setI18nLocale('tr')
})

describe('BellRingingOverlay', () => {
  it('draws nothing while not visible', () => {
    show({ visible: false, duration: 30, remainingTime: 30 })
    expect(overlay()).toBeNull()
  })

  it.each([
    [75, 75, '01:15'],
    [75, 9, '00:09'],
    [0, 0, '00:00'],
    [600, 600, '10:00'],
  ])('shows %i s with %i s left as %s', (duration, remainingTime, shown) => {
    show({ duration, remainingTime })
    expect(text('bell-overlay-remaining')).toBe(shown)
  })

  it.each([
    ['entry', 'Giriş Zili'],
    ['exit', 'Çıkış Zili'],
    ['teacher', 'Öğretmen Zili'],
    ['ceremony', 'Tören'],
  ])('labels a %s bell "%s" under the title', (bellName, label) => {
    show({ bellName, duration: 10, remainingTime: 10 })
    expect(text('bell-overlay-title')).toBe('Zil Çalıyor')
    expect(text('bell-overlay-type')).toBe(label)
    expect(text('bell-overlay-stop')).toBe('Dur')
  })

  it('empties the ring as the time runs out, in a step for each pixel its end moves', async () => {
    const view = show({ duration: 60, remainingTime: 60 })
    const circle = () => document.body.querySelector<SVGElement>('[data-testid="bell-overlay-ring"]')!
    const ring = () => Number(circle().getAttribute('stroke-dashoffset'))
    const timing = () => circle().style.transitionTimingFunction
    expect(ring()).toBeCloseTo(0)
    // A second of a minute's bell moves the ring's end by 534 / 60 = 8.9 pixels.
    await view.setProps({ remainingTime: 59 })
    expect(ring()).toBeCloseTo(CIRCUMFERENCE / 60)
    expect(timing()).toBe('steps(9, end)')
    await view.setProps({ remainingTime: 30 })
    expect(ring()).toBeCloseTo(CIRCUMFERENCE / 2)
    expect(timing()).toBe('steps(30, end)')
    await view.setProps({ remainingTime: 0 })
    expect(ring()).toBeCloseTo(CIRCUMFERENCE)
  })

  it('asks to stop only through its button, never through the backdrop', async () => {
    const view = show({ duration: 30, remainingTime: 12 })
    document.body.querySelector<HTMLElement>('.modal-backdrop')?.click()
    expect(view.emitted('stop')).toBeUndefined()
    document.body.querySelector<HTMLElement>('[data-testid="bell-overlay-stop"]')?.click()
    expect(view.emitted('stop')).toEqual([[]])
  })

  it('shows the English texts after a language switch', async () => {
    show({ bellName: 'exit', duration: 30, remainingTime: 30 })
    setI18nLocale('en')
    await wrapper!.vm.$nextTick()
    expect(text('bell-overlay-title')).toBe('Bell Ringing')
    expect(text('bell-overlay-type')).toBe('Exit Bell')
    expect(text('bell-overlay-stop')).toBe('Stop')
  })
})
