import { readdirSync, readFileSync } from 'node:fs'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { compileStyle, parse } from 'vue/compiler-sfc'

const root = path.resolve(import.meta.dirname, '..')

function vueFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name === 'node_modules' || entry.name === 'dist') return []
    const full = path.join(folder, entry.name)
    if (entry.isDirectory()) return vueFiles(full)
    return entry.name.endsWith('.vue') ? [full] : []
  })
}

/** Every selector of the component's styles as the build emits them. */
function compiledSelectors(file: string): string[] {
  const { descriptor } = parse(readFileSync(file, 'utf8'), { filename: file })
  return descriptor.styles.flatMap((style) => {
    const { code } = compileStyle({ source: style.content, id: 'data-v-test', scoped: style.scoped, filename: file })
    return [...code.matchAll(/(^|})\s*([^{}@]+?)\s*{/g)].flatMap(([, , selector]) => selector!.split(',').map((part) => part.trim()))
  })
}

describe('component styles as built', () => {
  // A scoped rule written ":global(X) .y" is emitted as a bare "X": the rule
  // then styles the whole page, or, for the theme's attribute, nothing meant.
  it.each(vueFiles(root).map((file) => [path.relative(root, file), file]))('%s keeps every selector whole', (_, file) => {
    const bare = compiledSelectors(file).filter((selector) => /^(\[[^\]]+\]|:root|html|body)$/.test(selector))
    expect(bare).toEqual([])
  })
})
