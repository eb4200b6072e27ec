import tseslint from 'typescript-eslint'
import pluginVue from 'eslint-plugin-vue'
import vueParser from 'vue-eslint-parser'

/**
 * The areas of the web application from the bottom up. Code in an area
 * imports only from the layers below its own, and the page areas, which the
 * frame puts together, not from one another: what two pages share lives
 * below them (the break music reaches the bell handling through the frame).
 * `config` is the build settings in config.ts.
 */
const AREA_LAYERS = [
  ['native', 'i18n', 'theme', 'assets', 'config'],
  ['kit'],
  ['db'],
  ['stores'],
  ['player'],
  ['bells', 'home', 'playlists', 'schedule', 'setup'],
  ['shell'],
]

const PAGE_LAYER = AREA_LAYERS.findIndex((layer) => layer.includes('home'))

/** The areas that code in `area` must not import. */
function forbiddenAreas(area) {
  const own = AREA_LAYERS.findIndex((layer) => layer.includes(area))
  const above = AREA_LAYERS.slice(own + 1).flat()
  const siblings = own === PAGE_LAYER ? AREA_LAYERS[own].filter((name) => name !== area) : []
  return [...siblings, ...above]
}

// An import names an area by the alias ("@/shell/router") or, from inside
// another area, by a path that climbs out of it ("../shell/router").
function areaImportPattern(areas) {
  return `^(?:@/|(?:\\.\\./)+)(?:${areas.join('|')})(?:[/.]|$)`
}

function areaDirection(area) {
  const forbidden = forbiddenAreas(area)
  if (forbidden.length === 0) return []
  const pattern = areaImportPattern(forbidden)
  const message = `${area} may not import ${forbidden.join(', ')}: imports go down the areas, and pages meet only in the frame.`
  return [
    {
      files: [`${area}/**/*.{ts,vue}`],
      // A test may put its subject together with what sits above it, the
      // frame's router and guard for a page, as the running program does.
      ignores: ['**/*.test.ts'],
      rules: {
        'no-restricted-imports': ['error', { patterns: [{ regex: pattern, message }] }],
        'no-restricted-syntax': ['error', { selector: `ImportExpression[source.value=/${pattern.replaceAll('/', '\\/')}/]`, message }],
      },
    },
  ]
}

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: {
      parser: vueParser,
      parserOptions: { parser: tseslint.parser, extraFileExtensions: ['.vue'], sourceType: 'module' },
    },
  },
  {
    rules: {
      // Formatting is not linted; the rules below catch faults, not style.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      'vue/attributes-order': 'off',
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  ...AREA_LAYERS.flat().flatMap(areaDirection),
)
