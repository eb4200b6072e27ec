import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// The build output is compiled into the executable; nothing is fetched from
// a server at run time, so the web application is one bundle plus the two
// lazily loaded binding modules and the playlist page.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: fileURLToPath(new URL('../public', import.meta.url)),
  plugins: [vue(), tailwindcss()],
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
    chunkSizeWarningLimit: 20000,
    assetsInlineLimit: 0,
    target: 'es2022',
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.ts'],
    exclude: ['node_modules/**', 'dist/**'],
    restoreMocks: true,
    // A guard against a test that hangs, not a measure of speed: every test
    // runs on fake timers or settles by itself, but on a machine busy with
    // other work loading a page's modules alone can take several seconds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
})
