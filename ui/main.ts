import { createApp } from 'vue'
import { createPinia } from 'pinia'
import { installIcons } from '@/theme/icons'
import { i18n } from '@/i18n'
import App from '@/shell/App.vue'
import { createAppRouter, normaliseStartPath } from '@/shell/router'
import '@/theme/main.css'

// The icon sets come first so that no icon is ever asked of the network.
installIcons()

const app = createApp(App)
const pinia = createPinia()
installIcons(app)

normaliseStartPath()
app.use(pinia)
app.use(createAppRouter())
app.use(i18n)

app.mount('#app')
