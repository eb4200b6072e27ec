import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { h } from 'vue'
import BaseButton from './BaseButton.vue'
import BaseCard from './BaseCard.vue'
import BaseModal from './BaseModal.vue'
import BasePage from './BasePage.vue'

const mounted: VueWrapper[] = []
function track<T extends VueWrapper>(wrapper: T): T {
  mounted.push(wrapper)
  return wrapper
}

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
})

describe('BaseButton', () => {
  it('is a native button of type "button" by default, with the caller’s listeners', async () => {
    let clicks = 0
    const wrapper = mount(BaseButton, { slots: { default: 'Kaydet' }, attrs: { onClick: () => clicks++ } })
    expect(wrapper.element.tagName).toBe('BUTTON')
    expect(wrapper.attributes('type')).toBe('button')
    expect(wrapper.classes()).toEqual(expect.arrayContaining(['btn', 'btn-md', 'btn-default', 'btn-color-primary']))
    await wrapper.trigger('click')
    expect(clicks).toBe(1)
  })

  it('draws only its icon when icon-only', () => {
    const wrapper = mount(BaseButton, {
      props: { iconOnly: true, size: 'sm' },
      slots: { default: 'Oynat', icon: () => h('i', { class: 'the-icon' }) },
    })
    expect(wrapper.text()).toBe('')
    expect(wrapper.find('.btn-icon .the-icon').exists()).toBe(true)
    expect(wrapper.classes()).toContain('btn-icon-only')
  })

  it('takes no clicks while disabled', async () => {
    let clicks = 0
    const wrapper = track(
      mount(BaseButton, {
        props: { disabled: true },
        slots: { default: 'Sil' },
        attrs: { onClick: () => clicks++ },
        attachTo: document.body,
      }),
    )
    ;(wrapper.element as HTMLButtonElement).click()
    expect(clicks).toBe(0)
    expect(wrapper.attributes('disabled')).toBeDefined()
  })
})

describe('BaseModal', () => {
  function mountModal(props: Record<string, unknown>, slots: Record<string, string> = { header: 'Başlık', body: 'İçerik' }) {
    return track(mount(BaseModal, { props: { modelValue: true, ...props }, slots, attachTo: document.body }))
  }
  const find = (selector: string) => document.body.querySelector<HTMLElement>(selector)

  it('draws nothing while closed', () => {
    mountModal({ modelValue: false })
    expect(find('.modal-panel')).toBeNull()
    expect(find('.modal-backdrop')).toBeNull()
  })

  it('asks to close from its close button and from the backdrop', () => {
    const wrapper = mountModal({})
    expect(find('.modal-lg')).not.toBeNull()
    find('.modal-close')!.click()
    find('.modal-backdrop')!.click()
    expect(wrapper.emitted('update:modelValue')).toEqual([[false], [false]])
  })

  it('has no close button without a header, whatever closable says', () => {
    mountModal({ closable: true }, { body: 'İçerik' })
    expect(find('.modal-header')).toBeNull()
    expect(find('.modal-close')).toBeNull()
    expect(find('.modal-body')!.textContent).toBe('İçerik')
  })

  it('ignores the backdrop when told to, and never closes on Escape', () => {
    const wrapper = mountModal({ closeOnBackdrop: false, closable: false })
    expect(find('.modal-close')).toBeNull()
    find('.modal-backdrop')!.click()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    expect(wrapper.emitted('update:modelValue')).toBeUndefined()
  })

  it('draws the footer only when given, and the size and position asked for', () => {
    mountModal({ size: '2xl', position: 'center' }, { body: 'b', footer: '<button>Tamam</button>' })
    expect(find('.modal-footer')!.textContent).toBe('Tamam')
    expect(find('.modal-2xl')).not.toBeNull()
    expect(find('.modal-layer-center')).not.toBeNull()
  })
})

describe('BaseCard and BasePage', () => {
  it('draws the card’s header and footer only when given', () => {
    const bare = mount(BaseCard, { slots: { default: 'gövde' } })
    expect(bare.find('.card-header').exists()).toBe(false)
    expect(bare.find('.card-footer').exists()).toBe(false)
    expect(bare.get('.card-body').text()).toBe('gövde')
    const full = mount(BaseCard, { slots: { header: 'baş', default: 'gövde', footer: 'son' } })
    expect(full.get('.card-header').text()).toBe('baş')
    expect(full.get('.card-footer').text()).toBe('son')
  })

  it('titles a page, "Sayfanın başlığı yok" when no title is given', () => {
    expect(mount(BasePage).get('.page-main-title').text()).toBe('Sayfanın başlığı yok')
    const page = mount(BasePage, { props: { title: 'Saatler' }, slots: { default: 'tablo' } })
    expect(page.get('.page-main-title').text()).toBe('Saatler')
    expect(page.get('.page-container').text()).toBe('tablo')
  })
})
