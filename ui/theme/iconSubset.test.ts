import { describe, expect, it } from 'vitest'
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { IconifyJSON } from '@iconify/vue'
import iconSets from 'virtual:icon-sets'
import { ICON_SETS_MODULE, iconNamesIn, iconSubset, subsetOf } from './iconSubset'

const tabler: IconifyJSON = {
  prefix: 'tabler',
  width: 24,
  height: 24,
  icons: { x: { body: '<path d="M1"/>' }, check: { body: '<path d="M2"/>' }, bell: { body: '<path d="M3"/>' } },
  aliases: { close: { parent: 'x' }, shut: { parent: 'close', hFlip: true } },
}
const solar: IconifyJSON = { prefix: 'solar', icons: { 'bell-bold': { body: '<path d="M4"/>' } } }

/** What the plugin serves for a tree of source files. */
function build(files: Record<string, string>): IconifyJSON[] {
  const root = mkdtempSync(join(tmpdir(), 'icons-'))
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(join(root, name, '..'), { recursive: true })
    writeFileSync(join(root, name), text)
  }
  const plugin = iconSubset(root, { tabler: () => tabler, solar: () => solar })
  const context = {
    addWatchFile: () => undefined,
    error: (message: string) => {
      throw new Error(message)
    },
  }
  const resolveId = plugin.resolveId as unknown as (id: string) => string
  const load = plugin.load as unknown as (this: typeof context, id: string) => string
  const code = load.call(context, resolveId(ICON_SETS_MODULE))
  return JSON.parse(code.replace(/^export default /, ''))
}

describe('icon subset', () => {
  it('finds full icon names in templates and scripts, not other text with a colon', () => {
    const text = `<Icon icon="tabler:player-stop-filled" /> { icon: 'solar:bell-bing-bold-duotone' } a:b tabler: http://x`
    expect(iconNamesIn(text)).toEqual([
      { prefix: 'tabler', name: 'player-stop-filled' },
      { prefix: 'solar', name: 'bell-bing-bold-duotone' },
    ])
  })

  it('keeps only the named icons, with the icons an alias stands for', () => {
    expect(subsetOf(tabler, ['check', 'shut'])).toEqual({
      prefix: 'tabler',
      width: 24,
      height: 24,
      icons: { check: tabler.icons.check, x: tabler.icons.x },
      aliases: { shut: tabler.aliases!.shut, close: tabler.aliases!.close },
    })
    expect(() => subsetOf(tabler, ['no-such'])).toThrow('no icon "no-such"')
  })

  it('serves the icons the sources name and leaves out those only tests name', () => {
    const sets = build({
      'home/Page.vue': '<Icon icon="tabler:check" /><Icon icon="solar:bell-bold" />',
      'kit/alert.ts': "export const ICON = 'tabler:x'",
      'kit/alert.test.ts': "mount(Icon, { props: { icon: 'tabler:bell' } })",
      'node_modules/pkg/index.ts': "'tabler:bell'",
    })
    expect(sets.map((set) => [set.prefix, Object.keys(set.icons).sort()])).toEqual([
      ['tabler', ['check', 'x']],
      ['solar', ['bell-bold']],
    ])
  })

  it('fails the build on a name its set does not hold, naming the file', () => {
    expect(() => build({ 'shell/Header.vue': '<Icon icon="tabler:chek" />' })).toThrow(/shell\/Header\.vue.*tabler:chek/)
  })

  it('ships the application a few dozen icons rather than the whole sets', () => {
    const counts = iconSets.map((set) => Object.keys(set.icons).length)
    expect(iconSets.map((set) => set.prefix)).toEqual(['tabler', 'solar'])
    for (const count of counts) {
      expect(count).toBeGreaterThan(0)
      expect(count).toBeLessThan(200)
    }
  })
})
