import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'
import { i18n, t, useLocale } from '@/i18n'
import { Icon } from '@/theme/icons'
import AlertContainer from './AlertContainer.vue'
import { useAlert, useAlertStore, type AlertType } from './alert'

let container: VueWrapper | undefined

beforeEach(() => {
  i18n.global.locale.value = 'tr'
})

afterEach(() => {
  container?.unmount()
  container = undefined
  vi.useRealTimers()
})

function drawContainer(): void {
  container = mount(AlertContainer, { attachTo: document.body })
}

const drawnAlerts = () => [...document.body.querySelectorAll<HTMLElement>('.alert')]
const messages = () => drawnAlerts().map((alert) => alert.querySelector('.alert-message')!.textContent!.trim())

describe('alert store', () => {
  it.each<[AlertType, number]>([
    ['error', 7000],
    ['success', 3000],
    ['warning', 3000],
    ['info', 3000],
  ])('gives %s alerts %i ms unless told otherwise', (type, duration) => {
    const store = useAlertStore()
    const alert = useAlert()
    alert[type]('a')
    alert[type]('b', 1234)
    alert[type]('c', 0)
    expect(store.alerts.map((item) => [item.type, item.duration, item.closable])).toEqual([
      [type, duration, true],
      [type, 1234, true],
      [type, 0, true],
    ])
  })

  it('answers a distinct id of the agreed form for each alert', () => {
    const { show } = useAlert()
    const ids = [show('info', 'one'), show('info', 'two'), show('error', '')]
    for (const id of ids) expect(id).toMatch(/^alert-\d{13}-[a-z0-9]{1,9}$/)
    expect(new Set(ids).size).toBe(3)
    expect(useAlertStore().alerts.map((item) => item.id)).toEqual(ids)
  })

  it('dismisses only a listed id and clears everything at once', () => {
    const store = useAlertStore()
    const first = store.success('one')
    store.error('two')
    store.dismiss('alert-0-none')
    expect(store.alerts).toHaveLength(2)
    store.dismiss(first)
    expect(store.alerts.map((item) => item.message)).toEqual(['two'])
    store.clear()
    expect(store.alerts).toEqual([])
  })
})

describe('alert container', () => {
  it('stacks alerts oldest first and lets each leave on its own timer', async () => {
    vi.useFakeTimers()
    const alert = useAlert()
    alert.success('first')
    alert.error('second')
    alert.info('third', 5000)
    drawContainer()
    await nextTick()
    expect(messages()).toEqual(['first', 'second', 'third'])

    await vi.advanceTimersByTimeAsync(3000 + 199)
    expect(messages()).toEqual(['first', 'second', 'third'])
    await vi.advanceTimersByTimeAsync(1)
    expect(messages()).toEqual(['second', 'third'])

    await vi.advanceTimersByTimeAsync(5200 - 3200)
    expect(messages()).toEqual(['second'])
    await vi.advanceTimersByTimeAsync(7200 - 5200)
    expect(messages()).toEqual([])
    expect(useAlertStore().alerts).toEqual([])
  })

  it('starts the timers of alerts raised before it was drawn only when drawn', async () => {
    vi.useFakeTimers()
    useAlert().warning('early')
    await vi.advanceTimersByTimeAsync(10_000)
    drawContainer()
    await nextTick()
    expect(messages()).toEqual(['early'])
    await vi.advanceTimersByTimeAsync(3200)
    expect(messages()).toEqual([])
  })

  it('keeps an alert of duration 0 until its close button, then removes it 200 ms later', async () => {
    vi.useFakeTimers()
    useAlert().error('stays', 0)
    drawContainer()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(messages()).toEqual(['stays'])

    const close = document.body.querySelector<HTMLButtonElement>('.alert-close')!
    expect(close.getAttribute('title')).toBe('Kapat')
    close.click()
    await vi.advanceTimersByTimeAsync(199)
    expect(useAlertStore().alerts).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(useAlertStore().alerts).toHaveLength(0)
    expect(messages()).toEqual([])
  })

  it('shows a message as plain text, keeping angle brackets and line breaks', async () => {
    useAlert().info('<b>kalın</b>\nikinci satır')
    drawContainer()
    await nextTick()
    const message = document.body.querySelector('.alert-message')!
    expect(message.querySelector('b')).toBeNull()
    expect(message.textContent).toBe('<b>kalın</b>ikinci satır')
    const parts = [...message.childNodes]
      .filter((node) => node.nodeName === 'BR' || (node.nodeType === Node.TEXT_NODE && node.textContent!.trim() !== ''))
      .map((node) => (node.nodeType === Node.TEXT_NODE ? node.textContent : node.nodeName))
    expect(parts).toEqual(['<b>kalın</b>', 'BR', 'ikinci satır'])
  })

  it.each<[AlertType, string, string]>([
    ['success', 'Başarılı', 'tabler:circle-check'],
    ['error', 'Hata', 'tabler:hexagon-minus'],
    ['warning', 'Uyarı', 'tabler:alert-triangle'],
    ['info', 'Bilgi', 'tabler:info-circle'],
  ])('titles a %s alert "%s" and draws its icon', async (type, title, icon) => {
    useAlert().show(type, 'x')
    drawContainer()
    await nextTick()
    const alert = container!.findComponent({ name: 'Alert' })
    expect(alert.find('.alert-title').text()).toBe(title)
    expect(alert.classes()).toContain(`alert-${type}`)
    expect(alert.findComponent(Icon).props('icon')).toBe(icon)
  })

  it('keeps the message of an alert on screen after a language switch, while its title follows', async () => {
    useAlert().success(t('hours_saved'))
    drawContainer()
    await nextTick()
    useLocale().setLocale('en')
    await nextTick()
    expect(document.body.querySelector('.alert-title')!.textContent).toBe('Success')
    expect(messages()).toEqual(['Saatler başarıyla kaydedildi.'])
  })
})
