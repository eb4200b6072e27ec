import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { createRequire } from 'node:module'
import { iconSubset } from './theme/iconSubset'

const require = createRequire(import.meta.url)

// The build output is compiled into the executable; nothing is fetched from
// a server at run time. The main module holds what the home page needs; the
// other pages, with what only they use, are modules loaded when first opened.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: fileURLToPath(new URL('../public', import.meta.url)),
  plugins: [
    vue(),
    tailwindcss(),
    iconSubset(fileURLToPath(new URL('.', import.meta.url)), {
      tabler: () => require('@iconify-json/tabler/icons.json'),
      solar: () => require('@iconify-json/solar/icons.json'),
    }),
  ],
  resolve: {
    alias: { '@': fileURLToPath(new URL('.', import.meta.url)) },
  },
  define: {
    // Messages are compiled without eval.
    __INTLIFY_JIT_COMPILATION__: true,
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __API_DOMAIN__: JSON.stringify(process.env.API_DOMAIN ?? 'http://127.0.0.1:53270'),
    __MAKER_SITE_URL__: JSON.stringify(process.env.MAKER_SITE_URL ?? 'https://www.sodrin.com.tr'),
    __PARTNER_SITE_URL__: JSON.stringify(process.env.PARTNER_SITE_URL ?? 'https://www.vuntaris.com.tr'),
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    chunkSizeWarningLimit: 6000,
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    setupFiles: ['./test-utils/setup.ts'],
    // A guard against a test that hangs, not a measure of speed: every test
    // runs on fake timers or settles by itself, but on a machine busy with
    // other work loading a page's modules alone can take several seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
})
