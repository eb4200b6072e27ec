import { describe, expect, it } from 'vitest'
import { useLoading } from './useLoading'

/** A task that ends when the test says so. */
function pending<T>() {
  let finish!: (value: T) => void
  let fail!: (error: unknown) => void
  const promise = new Promise<T>((resolve, reject) => {
    finish = resolve
    fail = reject
  })
  return { task: () => promise, finish, fail }
}

describe('useLoading', () => {
  it('is loading only while a task runs, and answers what the task answers', async () => {
    const { loading, track } = useLoading()
    expect(loading.value).toBe(false)
    const read = pending<number>()
    const result = track(read.task)
    expect(loading.value).toBe(true)
    read.finish(7)
    await expect(result).resolves.toBe(7)
    expect(loading.value).toBe(false)
  })

  it('stays loading until the last of overlapping tasks has ended, in whichever order they end', async () => {
    const { loading, track } = useLoading()
    const save = pending<void>()
    const reload = pending<void>()
    const saving = track(save.task)
    const reloading = track(reload.task)
    save.finish()
    await saving
    expect(loading.value).toBe(true)
    reload.finish()
    await reloading
    expect(loading.value).toBe(false)
  })

  it('ends loading after a failed task and passes its failure on', async () => {
    const { loading, track } = useLoading()
    const other = pending<void>()
    const failing = pending<void>()
    const running = track(other.task)
    const failed = track(failing.task)
    failing.fail('locked')
    await expect(failed).rejects.toBe('locked')
    expect(loading.value).toBe(true)
    other.finish()
    await running
    expect(loading.value).toBe(false)
  })

  it('keeps the flags of two users apart', async () => {
    const first = useLoading()
    const second = useLoading()
    const task = pending<void>()
    const running = first.track(task.task)
    expect([first.loading.value, second.loading.value]).toEqual([true, false])
    task.finish()
    await running
  })
})
