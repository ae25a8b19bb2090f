import { describe, expect, it } from 'vitest'
import { entranceDelayMs } from '@/lib/entrance'

describe('entranceDelayMs', () => {
  it.each([
    [0, 0],
    [1, 50],
    [6, 300],
    [10, 500],
    [11, 500],
    [199, 500],
    [-1, 0],
  ])('card %i waits %i ms', (index, delay) => {
    expect(entranceDelayMs(index)).toBe(delay)
  })
})
