import { createApp, h } from 'vue'

// Placeholder root until the frame arrives: it proves the bundle mounts.
createApp({ render: () => h('main', { class: 'tz-root' }, 'Tavrel Zil') }).mount('#app')
