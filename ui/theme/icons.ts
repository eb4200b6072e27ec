import type { App } from 'vue'
import { addCollection as addOnlineCollection } from '@iconify/vue'
import { addCollection } from '@iconify/vue/offline'
import iconSets from 'virtual:icon-sets'
import { Icon } from './AppIcon'

export { Icon }

let installed = false

/**
 * Registers the icons the pages name, from the Tabler and Solar sets, so that
 * they draw without a network (the build keeps only those; see iconSubset).
 * The offline component never asks an icon service; the sets are also
 * registered with the online build, so a component imported from it finds
 * them too and has no reason to ask. Given the application, `Icon` becomes a
 * global component.
 */
export function installIcons(app?: App): void {
  if (!installed) {
    for (const set of iconSets) {
      addCollection(set)
      addOnlineCollection(set)
    }
    installed = true
  }
  // eslint-disable-next-line vue/multi-word-component-names -- pages draw icons as <Icon>.
  app?.component('Icon', Icon)
}
