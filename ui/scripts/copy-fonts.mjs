// Copies the GoogleSans faces the stylesheet names, as WOFF2 subsets, and
// their licence from the npm package into assets/fonts. Each of the four
// weights comes upright and italic, each in two subsets: "latin" (English and
// the Turkish letters of Latin-1, with the dotless ı) and "latin-ext" (ğ, ş, İ
// and the rest of Latin Extended-A). The stylesheet gives every file the
// package's own unicode-range, so a page loads a subset only when its text
// needs it. The copies are committed, so type checks and tests work without a
// build; running this again before each build keeps them in step with the
// package.
import { copyFileSync, mkdirSync, readdirSync, rmSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(import.meta.url)
const packageRoot = dirname(require.resolve('@fontsource/google-sans/package.json'))
const target = join(uiRoot, 'assets', 'fonts')

const subsets = ['latin', 'latin-ext']
const weights = [400, 500, 600, 700]
const styles = ['normal', 'italic']

mkdirSync(target, { recursive: true })
// Faces of an earlier layout of this folder are removed, so the build never
// ships a file the stylesheet does not name.
for (const name of readdirSync(target)) {
  if (name.endsWith('.ttf') || name.endsWith('.woff2')) rmSync(join(target, name))
}
let count = 0
for (const subset of subsets) {
  for (const weight of weights) {
    for (const style of styles) {
      const file = `google-sans-${subset}-${weight}-${style}.woff2`
      copyFileSync(join(packageRoot, 'files', file), join(target, file))
      count += 1
    }
  }
}
copyFileSync(join(packageRoot, 'LICENSE'), join(target, 'OFL.txt'))
console.log(`copy-fonts: ${count} subsets and OFL.txt written to ${target}`)
