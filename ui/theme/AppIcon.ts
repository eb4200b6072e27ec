import { defineComponent, h, type PropType } from 'vue'
import { iconLoaded } from '@iconify/vue'
import { Icon as SetIcon, type IconifyIcon } from '@iconify/vue/offline'

/**
 * The icon of the pages. The sets' own component draws nothing for a name it
 * does not hold, and the classes given to it (size, colour, a select's
 * arrow) are then dropped with a warning; this one always has an element to
 * carry them: the icon, or an empty placeholder with the same classes.
 */
export const Icon = defineComponent({
  // eslint-disable-next-line vue/multi-word-component-names -- pages draw icons as <Icon>.
  name: 'Icon',
  inheritAttrs: false,
  props: {
    icon: { type: [String, Object] as PropType<string | IconifyIcon>, required: true },
  },
  setup(props, { attrs }) {
    return () =>
      typeof props.icon === 'string' && !iconLoaded(props.icon)
        ? h('span', { ...attrs, 'data-icon': props.icon })
        : h(SetIcon, { ...attrs, icon: props.icon })
  },
})
