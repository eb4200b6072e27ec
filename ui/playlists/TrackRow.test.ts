import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { installIcons } from '@/theme/icons'
import TrackRow from './TrackRow.vue'

const track = {
  id: 7,
  playlistId: 1,
  trackName: 'Ders Arası',
  filePath: '/home/okul/Ders Arası.mp3',
  playOrder: 1,
  createdAt: '2026-12-21 08:00:00',
}

function draw(props: { isPlaying?: boolean; isDragging?: boolean } = {}) {
  return mount(TrackRow, { props: { track, ...props }, global: { plugins: [{ install: (app) => installIcons(app) }] } })
}

describe('TrackRow', () => {
  it.each([
    [false, { drag: false, delete: false, play: true, pause: false }],
    [true, { drag: true, delete: true, play: false, pause: true }],
  ])('while playing is %s offers the matching buttons', (isPlaying, expected) => {
    const row = draw({ isPlaying })
    expect({
      drag: row.find('[data-testid="track-drag"]').attributes('disabled') !== undefined,
      delete: row.find('[data-testid="track-delete"]').attributes('disabled') !== undefined,
      play: row.find('[data-testid="track-play"]').exists(),
      pause: row.find('[data-testid="track-pause"]').exists(),
    }).toEqual(expected)
    expect(row.find('[data-testid="track-name"]').classes('text-qmr_primary')).toBe(isPlaying)
  })

  it('reports the drag start, play, pause and the deletion with the track id', async () => {
    const row = draw()
    await row.find('[data-testid="track-drag"]').trigger('mousedown')
    await row.find('[data-testid="track-play"]').trigger('click')
    await row.find('[data-testid="track-delete"]').trigger('click')
    expect(row.emitted('handleStart')?.[0]?.[0]).toBeInstanceOf(MouseEvent)
    expect(row.emitted('play')).toHaveLength(1)
    expect(row.emitted('delete')).toEqual([[7]])
    await row.setProps({ isPlaying: true })
    await row.find('[data-testid="track-pause"]').trigger('click')
    expect(row.emitted('pause')).toHaveLength(1)
  })

  it('is drawn faded and smaller while dragged', () => {
    expect(draw({ isDragging: true }).classes()).toContain('track-row-dragging')
    expect(draw().classes()).not.toContain('track-row-dragging')
  })
})
