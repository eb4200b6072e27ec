/**
 * The icon sets the application ships: at build time only the icons that the
 * pages name are taken from the Tabler and Solar sets, so the bundle carries a
 * few dozen icons rather than some fifteen thousand. A page names an icon with
 * its full name as written text ("tabler:check", "solar:bell-bold"); the
 * sources are read for those names when the module `virtual:icon-sets` is
 * built, and a name that neither set holds fails the build.
 */
import { readFileSync, readdirSync } from 'node:fs'
import { join, relative } from 'node:path'
import type { Plugin } from 'vite'
import type { IconifyJSON } from '@iconify/vue'

export const ICON_SETS_MODULE = 'virtual:icon-sets'
const RESOLVED = `\0${ICON_SETS_MODULE}`

const NAME = /\b(tabler|solar):([a-z0-9]+(?:-[a-z0-9]+)*)\b/g

/** The icon names written in a source text, by set prefix. */
export function iconNamesIn(text: string): Array<{ prefix: string; name: string }> {
  return [...text.matchAll(NAME)].map((match) => ({ prefix: match[1]!, name: match[2]! }))
}

/**
 * The part of a set that draws the given icons: each icon, or an alias with
 * the chain of icons it stands for. A name the set does not hold is an error.
 */
export function subsetOf(set: IconifyJSON, names: Iterable<string>): IconifyJSON {
  const subset: IconifyJSON = { prefix: set.prefix, icons: {} }
  for (const key of ['width', 'height', 'left', 'top'] as const) {
    if (set[key] !== undefined) subset[key] = set[key]
  }
  const take = (name: string): void => {
    if (subset.icons[name] || subset.aliases?.[name]) return
    const icon = set.icons[name]
    if (icon) {
      subset.icons[name] = icon
      return
    }
    const alias = set.aliases?.[name]
    if (!alias) throw new Error(`the icon set "${set.prefix}" has no icon "${name}"`)
    subset.aliases = { ...subset.aliases, [name]: alias }
    take(alias.parent)
  }
  for (const name of names) take(name)
  return subset
}

/** The source files of the application: scripts and components, not tests. */
function sourceFiles(root: string): string[] {
  const found: string[] = []
  const walk = (folder: string): void => {
    for (const entry of readdirSync(folder, { withFileTypes: true })) {
      if (entry.name === 'node_modules' || entry.name === 'dist' || entry.name.startsWith('.')) continue
      const path = join(folder, entry.name)
      if (entry.isDirectory()) walk(path)
      else if (/\.(vue|ts)$/.test(entry.name) && !/\.(test|d)\.ts$/.test(entry.name)) found.push(path)
    }
  }
  walk(root)
  return found.sort()
}

/** The Vite plugin that serves `virtual:icon-sets` from the sources under `root`. */
export function iconSubset(root: string, sets: Record<string, () => IconifyJSON>): Plugin {
  return {
    name: 'icon-subset',
    resolveId(id) {
      return id === ICON_SETS_MODULE ? RESOLVED : null
    },
    load(id) {
      if (id !== RESOLVED) return null
      const wanted = new Map<string, Set<string>>(Object.keys(sets).map((prefix) => [prefix, new Set()]))
      for (const file of sourceFiles(root)) {
        this.addWatchFile(file)
        for (const { prefix, name } of iconNamesIn(readFileSync(file, 'utf8'))) {
          if (!wanted.get(prefix)?.has(name)) {
            const set = sets[prefix]!()
            if (!set.icons[name] && !set.aliases?.[name]) {
              this.error(`${relative(root, file)} names the icon "${prefix}:${name}", which its set does not hold`)
            }
            wanted.get(prefix)!.add(name)
          }
        }
      }
      const subsets = [...wanted].map(([prefix, names]) => subsetOf(sets[prefix]!(), [...names].sort()))
      return `export default ${JSON.stringify(subsets)}\n`
    },
  }
}
