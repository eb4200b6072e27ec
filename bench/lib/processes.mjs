// The program's process tree as /proc shows it: the user-interface process
// and every process it started (the web process, the network process and
// any sandbox wrapper between them), with their CPU time and memory.

import { execFileSync } from 'node:child_process'
import fs from 'node:fs'

/** Clock ticks per second of the CPU times in /proc/PID/stat. */
export const CLOCK_TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100

// The fields after the name, which may hold blanks and parentheses.
function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8')
  return { name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), fields: stat.slice(stat.lastIndexOf(')') + 2).split(' ') }
}

/** `root` and all its descendants that are still running, each with its name. */
export function processTree(root) {
  const children = new Map()
  const names = new Map()
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const { name, fields } = statFields(entry)
      if (fields[0] === 'Z') continue
      names.set(Number(entry), name)
      const parent = Number(fields[1])
      children.set(parent, [...(children.get(parent) ?? []), Number(entry)])
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = []
  const pending = names.has(root) ? [root] : []
  while (pending.length > 0) {
    const pid = pending.pop()
    tree.push({ pid, name: names.get(pid) })
    pending.push(...(children.get(pid) ?? []))
  }
  return tree
}

/** User and system CPU seconds a process has used, or null once it is gone. */
export function cpuSeconds(pid) {
  try {
    const { fields } = statFields(pid)
    return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS
  } catch {
    return null
  }
}

/** Proportional, resident and unique set sizes of a process in kB, or null once it is gone. */
export function memoryKb(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN)
    // USS, the pages only this process holds: unlike PSS it does not move
    // when another program that shares the same libraries starts or ends.
    return { pss: field('Pss'), rss: field('Rss'), uss: field('Private_Clean') + field('Private_Dirty') }
  } catch {
    return null
  }
}

/**
 * CPU of the tree over `seconds`, in % of one core: in all and by process
 * name. A process that starts within the window counts from its start; one
 * that ends within it is left out.
 */
export async function treeCpu(root, seconds) {
  const first = new Map(processTree(root).map(({ pid, name }) => [pid, { name, cpu: cpuSeconds(pid) }]))
  const started = performance.now()
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000))
  const elapsed = (performance.now() - started) / 1000
  const byName = {}
  const seen = new Map(first)
  for (const { pid, name } of processTree(root)) if (!seen.has(pid)) seen.set(pid, { name, cpu: 0 })
  for (const [pid, { name, cpu }] of seen) {
    const now = cpuSeconds(pid)
    if (now === null || cpu === null) continue
    byName[name] = (byName[name] ?? 0) + ((now - cpu) / elapsed) * 100
  }
  return { total: Object.values(byName).reduce((sum, value) => sum + value, 0), byName }
}

/** Minimum, median and maximum of some figures. */
export function spread(values) {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
  return { min: sorted[0], median, max: sorted.at(-1) }
}
