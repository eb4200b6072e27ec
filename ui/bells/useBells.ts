import { defineStore, storeToRefs } from 'pinia'
import { ref } from 'vue'
import {
  DEFAULT_BELLS,
  addBell,
  addBellFromFile,
  deleteBell,
  getBellFilePath,
  getBellsByType,
  setActiveBell,
  updateBell,
  type BellRecord,
  type BellTypeName,
} from '@/db'
import { useLoading } from '@/kit/useLoading'
import { refreshSchedule } from '@/native/commands'

/**
 * The bell lists read so far, one per kind, shared by every bell card of the
 * application so that a write by one card shows in every other card.
 */
const useBellsStore = defineStore('bells', () => {
  const bells = ref<Partial<Record<BellTypeName, BellRecord[]>>>({})
  // Members overlap (a save reloads while an import runs).
  const { loading, track: busy } = useLoading()

  function loadBells(type: BellTypeName): Promise<void> {
    return busy(async () => {
      bells.value[type] = await getBellsByType(type)
    })
  }

  function add(type: BellTypeName, sourcePath: string, volume: number, duration: number): Promise<BellRecord> {
    return busy(async () => {
      const record = await addBell(type, sourcePath, volume, duration)
      await loadBells(type)
      return record
    })
  }

  /** Imports a file picked in the page's own file field, through a temporary copy. */
  function addFromFile(type: BellTypeName, file: File, volume: number, duration: number): Promise<BellRecord> {
    return busy(async () => {
      const record = await addBellFromFile(type, file, volume, duration)
      await loadBells(type)
      return record
    })
  }

  function update(id: number, volume: number, duration: number): Promise<void> {
    return busy(async () => {
      await updateBell(id, volume, duration)
      for (const type of Object.keys(bells.value) as BellTypeName[]) {
        await loadBells(type)
      }
    })
  }

  function remove(id: number, type: BellTypeName): Promise<number | null> {
    return busy(async () => {
      const activeId = await deleteBell(id)
      await loadBells(type)
      return activeId
    })
  }

  /**
   * Activates the sound, writing the volume and duration given with it in one
   * transaction, and asks the native scheduler to ring with it from now on.
   * A failed reload is only logged: the save stands, and the scheduler takes
   * it up at its next refresh.
   */
  function setActive(id: number, type: BellTypeName, volume?: number, duration?: number): Promise<void> {
    return busy(async () => {
      await setActiveBell(id, type, volume, duration)
      await loadBells(type)
      try {
        await refreshSchedule()
      } catch (error) {
        console.error('[Bell] Scheduler refresh failed:', error)
      }
    })
  }

  return { bells, loading, loadBells, add, addFromFile, update, remove, setActive }
})

/** The bell cards' way to the bells repository. */
export function useBells() {
  const store = useBellsStore()
  const { bells, loading } = storeToRefs(store)
  return {
    bells,
    loading,
    loadBells: store.loadBells,
    add: store.add,
    addFromFile: store.addFromFile,
    update: store.update,
    remove: store.remove,
    setActive: store.setActive,
    getBellFilePath,
  }
}

const AUDIO_EXTENSION = /\.(mp3|wav|ogg)$/i

/**
 * The name under which a bell is offered and shown while it plays: the stored
 * original name, else the file name without its audio extension, with the
 * first letter upper-cased; a kind's default sound is marked as such.
 * `defaultText` is the catalogue's word for "default" in the current language.
 */
export function bellDisplayName(bell: BellRecord, type: BellTypeName, defaultText: string): string {
  const fileName = bell.filepath.replaceAll('\\', '/').split('/').pop() ?? ''
  const original = bell.originalFilename?.trim() ?? ''
  let text = original !== '' ? original : fileName.replace(AUDIO_EXTENSION, '')
  if (text === '') return defaultText
  if (text === defaultText) return text
  text = text.charAt(0).toUpperCase() + text.slice(1)
  const isDefault = DEFAULT_BELLS.some((entry) => entry.type === type && entry.file === fileName)
  return isDefault ? `${text} (${defaultText})` : text
}
