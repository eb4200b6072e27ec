import { describe, expect, it } from 'vitest'
import { existsSync, readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { dirname, resolve } from 'node:path'

const here = dirname(fileURLToPath(import.meta.url))
const css = readFileSync(resolve(here, 'main.css'), 'utf8')

/** The custom properties declared directly inside the first block opened by `selector`. */
function declarations(selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`)
  expect(start, selector).toBeGreaterThanOrEqual(0)
  const body = css.slice(css.indexOf('{', start) + 1, css.indexOf('\n}', start))
  const found = new Map<string, string>()
  for (const match of body.matchAll(/^\s*(--[\w-]+):\s*([^;]+);/gm)) found.set(match[1]!, match[2]!.trim())
  return found
}

const light = declarations(':root')
const dark = declarations("[data-theme='dark']")
const tokens = declarations('@theme inline')

describe('theme stylesheet', () => {
  it('resolves every qmr_ token to a variable of the light set', () => {
    const qmr = [...tokens].filter(([name]) => name.startsWith('--color-qmr_'))
    expect(qmr.length).toBe(37)
    for (const [name, value] of qmr) {
      const variable = /^var\((--[\w-]+)\)$/.exec(value)?.[1]
      expect(variable, name).toBeDefined()
      expect(light.has(variable!), `${name} → ${variable}`).toBe(true)
    }
  })

  it('overrides only variables the light set declares', () => {
    for (const name of dark.keys()) expect(light.has(name), name).toBe(true)
  })

  it('keeps the brand colours and their hover shades in the dark theme while tints and greys change', () => {
    for (const colour of ['primary', 'secondary', 'success', 'info', 'warning', 'danger']) {
      expect(dark.has(`--color-${colour}`), colour).toBe(false)
      expect(dark.has(`--color-${colour}-hover`), colour).toBe(false)
    }
    for (const tint of ['primary', 'success', 'info', 'warning', 'danger']) {
      expect(dark.get(`--color-${tint}-light`)).not.toBe(light.get(`--color-${tint}-light`))
    }
    expect(dark.get('--color-body-bg')).toBe('#17181e')
    expect(dark.get('--color-default-300')).toBe('#293036')
  })

  it('binds each GoogleSans face to copied WOFF2 subsets that together cover Turkish and English', () => {
    const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((match) => match[1]!)
    const covered = new Map<string, Array<[number, number]>>()
    const files = new Set<string>()
    for (const face of faces) {
      expect(face).toMatch(/font-family:\s*GoogleSans;/)
      const file = /url\('([^']+)'\)\s*format\('woff2'\)/.exec(face)?.[1]
      expect(file, face).toBeDefined()
      expect(existsSync(resolve(here, file!)), file).toBe(true)
      expect(files.has(file!), file).toBe(false)
      files.add(file!)
      const key = `${/font-weight:\s*(\d+)/.exec(face)![1]} ${/font-style:\s*(\w+)/.exec(face)![1]}`
      const ranges = /unicode-range:\s*([^;]+);/
        .exec(face)![1]!
        .split(',')
        .map((range): [number, number] => {
          const [from, to] = range.trim().replace(/^U\+/, '').split('-')
          return [parseInt(from!, 16), parseInt(to ?? from!, 16)]
        })
      covered.set(key, [...(covered.get(key) ?? []), ...ranges])
    }
    // Four weights, each upright and italic.
    expect([...covered.keys()].sort()).toEqual(['400', '500', '600', '700'].flatMap((weight) => [`${weight} italic`, `${weight} normal`]))
    const text = 'ABCÇDEFGĞHIİJKLMNOÖPQRSŞTUÜVWXYZabcçdefgğhıijklmnoöpqrsştuüvwxyz0123456789.,:;!?()-%…₺'
    for (const [key, ranges] of covered) {
      for (const character of text) {
        const code = character.codePointAt(0)!
        expect(
          ranges.some(([from, to]) => code >= from && code <= to),
          `${key} ${character}`,
        ).toBe(true)
      }
    }
  })
  it('pulses to half opacity and back every 2 s on the ease curve, held for 50 ms at each step', () => {
    // The stepping is what keeps an endless pulse cheap: a smooth curve would be repainted at the display's rate.
    expect(tokens.get('--animate-pulse')).toBe('pulse 2s steps(1, end) infinite')
    const block = /@keyframes pulse {([\s\S]*?)\n {2}}/.exec(css)?.[1] ?? ''
    const stops = [...block.matchAll(/([\d.]+)% {\s*opacity: ([\d.]+);\s*}/g)].map((match) => [Number(match[1]), Number(match[2])] as const)
    expect(stops.map(([at]) => at)).toEqual(Array.from({ length: 41 }, (_, index) => index * 2.5))
    // cubic-bezier(0.4, 0, 0.6, 1): the progress at time x, found by halving.
    const ease = (x: number): number => {
      const curve = (s: number, p1: number, p2: number) => 3 * (1 - s) ** 2 * s * p1 + 3 * (1 - s) * s ** 2 * p2 + s ** 3
      let [low, high] = [0, 1]
      for (let round = 0; round < 50; round += 1) {
        const middle = (low + high) / 2
        if (curve(middle, 0.4, 0.6) < x) low = middle
        else high = middle
      }
      return curve((low + high) / 2, 0, 1)
    }
    for (const [at, opacity] of stops) {
      const t = at / 100
      const expected = t <= 0.5 ? 1 - 0.5 * ease(2 * t) : 0.5 + 0.5 * ease(2 * t - 1)
      expect(opacity, `${at}%`).toBeCloseTo(expected, 3)
    }
  })
})
