// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { fileURLToPath } from 'node:url'
import { ESLint } from 'eslint'

const eslint = new ESLint({ cwd: fileURLToPath(new URL('.', import.meta.url)) })

/** The messages of the area rules for `code` as if it stood in `filePath`. */
async function areaFindings(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath })
  return result!.messages
    .filter((message) => message.ruleId === 'no-restricted-imports' || message.ruleId === 'no-restricted-syntax')
    .map((message) => message.message)
}

describe('the import direction between areas', () => {
  it.each([
    // Upwards, from the player to the playlists that play through it.
    { file: 'player/useBellRinging.ts', code: "import { useMusicBroadcast } from '@/playlists/useMusicBroadcast'", refused: true },
    // From a page area into the frame, by the alias and by a relative path.
    { file: 'home/useNextBell.ts', code: "import { routes } from '@/shell/router'", refused: true },
    { file: 'setup/location/index.ts', code: "import { routes } from '../../shell/router'", refused: true },
    // A type is an import too.
    { file: 'schedule/hours.ts', code: "import type { LayoutName } from '@/shell/router'", refused: true },
    // Between two page areas.
    { file: 'bells/useBells.ts', code: "import { hours } from '@/schedule/hours'", refused: true },
    // A page loaded on demand.
    { file: 'playlists/usePlaylists.ts', code: "export const page = () => import('@/setup/SetupPage.vue')", refused: true },
    { file: 'stores/settings.ts', code: "export { useAudioPlayerStore } from '@/player/audioPlayer'", refused: true },
    { file: 'native/core.ts', code: "import { useAlert } from '@/kit'", refused: true },
    { file: 'kit/Alert.vue', code: '<script setup lang="ts">\nimport { getAppSettings } from \'@/db\'\n</script>', refused: true },
    // Downwards, and the frame putting the areas together.
    { file: 'playlists/useMusicBroadcast.ts', code: "import { useAudioPlayerStore } from '@/player/audioPlayer'", refused: false },
    { file: 'home/HomePage.vue', code: '<script setup lang="ts">\nimport { MAKER_SITE_URL } from \'@/config\'\n</script>', refused: false },
    { file: 'db/bells.ts', code: "export const fs = () => import('@/native/fs')", refused: false },
    {
      file: 'shell/App.vue',
      code: '<script setup lang="ts">\nimport { useMusicBroadcast } from \'@/playlists/useMusicBroadcast\'\n</script>',
      refused: false,
    },
    // Within an area, and a name that only begins like an area's.
    {
      file: 'setup/SetupPage.vue',
      code: '<script setup lang="ts">\nimport Form from \'./InstitutionSettingsForm.vue\'\n</script>',
      refused: false,
    },
    { file: 'kit/select.ts', code: "import { x } from '@/configuration'", refused: false },
  ])('$file: $code', async ({ file, code, refused }) => {
    const findings = await areaFindings(file, `${code}\n`)
    expect(findings).toHaveLength(refused ? 1 : 0)
  })

  it('names the areas an import may not reach', async () => {
    const [finding] = await areaFindings('player/ringingBell.ts', "import { usePlaylists } from '@/playlists/usePlaylists'\n")
    expect(finding).toContain('player may not import bells, home, playlists, schedule, setup, shell')
  })

  it('leaves a test free to put its subject together with the frame', async () => {
    expect(await areaFindings('setup/SetupSettingsPages.test.ts', "import { createAppRouter } from '@/shell/router'\n")).toEqual([])
  })
})
