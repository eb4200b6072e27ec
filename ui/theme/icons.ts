import type { App } from 'vue'
import { addCollection as addOnlineCollection } from '@iconify/vue'
import { Icon, addCollection } from '@iconify/vue/offline'
import { icons as tablerIcons } from '@iconify-json/tabler'
import { icons as solarIcons } from '@iconify-json/solar'

export { Icon }

let installed = false

/**
 * Registers the Tabler and Solar sets so that icons draw without a network.
 * The offline component never asks an icon service; the sets are also
 * registered with the online build, so a component imported from it finds
 * them too and has no reason to ask. Given the application, `Icon` becomes a
 * global component.
 */
export function installIcons(app?: App): void {
  if (!installed) {
    for (const set of [tablerIcons, solarIcons]) {
      addCollection(set)
      addOnlineCollection(set)
    }
    installed = true
  }
  // eslint-disable-next-line vue/multi-word-component-names -- pages draw icons as <Icon>.
  app?.component('Icon', Icon)
}
