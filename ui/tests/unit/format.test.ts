import { describe, expect, it } from 'vitest'
import { formatBytes } from '@/lib/format'

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [Number.NaN, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024 KB'],
    [1048576, '1 MB'],
    [5000000, '4.77 MB'],
    // 1.125 KB is exact in binary: the tie goes to the larger.
    [1152, '1.13 KB'],
    [1024 ** 4 * 3, '3 TB'],
  ])('%d -> %j', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected)
  })
})
