// Copies the eight GoogleSans faces and their licence from the npm package
// into assets/fonts, under the names the stylesheet's @font-face rules use.
// The copies are committed, so type checks and tests work without a build;
// running this again before each build keeps them in step with the package.
import { copyFileSync, mkdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createRequire } from 'node:module'

const uiRoot = join(dirname(fileURLToPath(import.meta.url)), '..')
const require = createRequire(import.meta.url)
const packageRoot = dirname(require.resolve('@expo-google-fonts/google-sans/package.json'))
const target = join(uiRoot, 'assets', 'fonts')

// Package folder and file stem → the face's name in this application.
const faces = [
  ['400Regular', 'GoogleSans-Regular'],
  ['400Regular_Italic', 'GoogleSans-Italic'],
  ['500Medium', 'GoogleSans-Medium'],
  ['500Medium_Italic', 'GoogleSans-MediumItalic'],
  ['600SemiBold', 'GoogleSans-SemiBold'],
  ['600SemiBold_Italic', 'GoogleSans-SemiBoldItalic'],
  ['700Bold', 'GoogleSans-Bold'],
  ['700Bold_Italic', 'GoogleSans-BoldItalic'],
]

mkdirSync(target, { recursive: true })
for (const [folder, name] of faces) {
  copyFileSync(join(packageRoot, folder, `GoogleSans_${folder}.ttf`), join(target, `${name}.ttf`))
}
copyFileSync(join(packageRoot, 'LICENSE_FONT'), join(target, 'OFL.txt'))
console.log(`copy-fonts: ${faces.length} faces and OFL.txt written to ${target}`)
