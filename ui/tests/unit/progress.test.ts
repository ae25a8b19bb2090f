import { describe, expect, it } from 'vitest'
import type { ActiveDownload } from '@/bridge/commands'
import { applyDownloadProgress, applyExtractProgress, withoutDownload } from '@/lib/progress'

const entry = (over: Partial<ActiveDownload>): ActiveDownload => ({
  id: 'g',
  status: 'Downloading',
  downloaded: 0,
  total: 0,
  percentage: 0,
  ...over,
})

describe('download progress', () => {
  it.each([
    [
      'creates an entry',
      [],
      { id: 'g', downloaded: 50, total: 200 },
      entry({ downloaded: 50, total: 200, percentage: 25 }),
    ],
    ['total 0 gives 0 %', [], { id: 'g', downloaded: 50, total: 0 }, entry({ downloaded: 50 })],
    [
      'keeps Extracting after an extract event',
      [entry({ status: 'Extracting', percentage: 10 })],
      { id: 'g', downloaded: 1, total: 3 },
      entry({ status: 'Extracting', downloaded: 1, total: 3, percentage: (1 / 3) * 100 }),
    ],
  ])('%s', (_label, before, event, expected) => {
    const map = new Map(before.map((e) => [e.id, e]))
    const next = applyDownloadProgress(map, event)
    expect(next).not.toBe(map)
    expect(next.get('g')).toEqual(expected)
  })
})

describe('extract progress', () => {
  it.each([
    ['creates an Extracting entry with zero sizes', [], entry({ status: 'Extracting', percentage: 42.5 })],
    [
      'keeps the sizes of the download',
      [entry({ downloaded: 7, total: 9, percentage: 77 })],
      entry({ status: 'Extracting', downloaded: 7, total: 9, percentage: 42.5 }),
    ],
  ])('%s', (_label, before, expected) => {
    const map = new Map(before.map((e) => [e.id, e]))
    const next = applyExtractProgress(map, { id: 'g', percentage: 42.5 })
    expect(next).not.toBe(map)
    expect(next.get('g')).toEqual(expected)
  })

  it('leaves other games alone and removal builds a new map', () => {
    const map = new Map([['o', entry({ id: 'o', downloaded: 3 })]])
    const next = applyExtractProgress(map, { id: 'g', percentage: 1 })
    expect(next.get('o')).toEqual(entry({ id: 'o', downloaded: 3 }))
    const removed = withoutDownload(next, 'g')
    expect([...removed.keys()]).toEqual(['o'])
    expect(next.has('g')).toBe(true)
  })
})
