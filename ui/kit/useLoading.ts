import { ref, type Ref } from 'vue'

export interface Loading {
  /** True while any task given to {@link Loading.track} runs. */
  loading: Ref<boolean>
  /** Runs the task with `loading` on; answers or rejects as the task does. */
  track<T>(task: () => Promise<T>): Promise<T>
}

/**
 * A loading flag over overlapping tasks (a save that reloads while a read
 * runs): it stays true until the last of them has ended, however it ended.
 */
export function useLoading(): Loading {
  const loading = ref(false)
  let running = 0

  async function track<T>(task: () => Promise<T>): Promise<T> {
    running++
    loading.value = true
    try {
      return await task()
    } finally {
      running--
      loading.value = running > 0
    }
  }

  return { loading, track }
}
