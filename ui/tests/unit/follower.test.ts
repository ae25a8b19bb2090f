import { describe, expect, it } from 'vitest'
import { FOLLOW_SNAP, Follower, stepToward } from '@/lib/follower'
import type { FrameClock } from '@/lib/follower'

/** Frames that run only when the test advances the clock, like a display at `frameMs`. */
class FakeFrames implements FrameClock {
  time = 0
  jumps = false
  private pending = new Map<number, () => void>()
  private next = 1
  now = () => this.time
  requestFrame = (callback: () => void) => {
    const handle = this.next++
    this.pending.set(handle, callback)
    return handle
  }
  cancelFrame = (handle: number) => void this.pending.delete(handle)
  jumpsOnly = () => this.jumps
  get waiting() {
    return this.pending.size
  }
  frame(ms: number) {
    this.time += ms
    const due = [...this.pending.values()]
    this.pending.clear()
    for (const callback of due) callback()
  }
}

function follower(initial = 0) {
  const frames = new FakeFrames()
  const shown: number[] = []
  const f = new Follower(initial, frames, (value) => shown.push(value))
  return { frames, shown, f }
}

describe('stepToward', () => {
  it.each([
    ['no time, no move', 0, 100, 0, 0],
    ['one time constant covers 63 %', 0, 100, 75, 100 * (1 - Math.exp(-1))],
    ['downward as well', 100, 0, 75, 100 * Math.exp(-1)],
    ['snaps when close', 99.97, 100, 1, 100],
    ['a broken value takes the target', Number.NaN, 40, 16, 40],
  ])('%s', (_label, shown, target, elapsed, expected) => {
    expect(stepToward(shown, target, elapsed)).toBeCloseTo(expected, 6)
  })
})

describe('Follower', () => {
  it('keeps up with a target that changes every few milliseconds and lands on the last one', () => {
    const { frames, f } = follower()
    let target = 0
    let worst = 0
    // 2 % every 8 ms (250 % per second), frames every 16 ms: each frame sees two changes.
    for (let i = 0; i < 50; i++) {
      target += 2
      f.setTarget(target)
      if (i % 2 === 1) {
        frames.frame(16)
        worst = Math.max(worst, target - f.shown)
      }
    }
    // At that pace the bar is behind by the progress of ~75 ms, not by tens of points growing.
    expect(worst).toBeLessThan(25)
    for (let i = 0; i < 60 && frames.waiting > 0; i++) frames.frame(16)
    expect(f.shown).toBe(100)
    expect(frames.waiting).toBe(0)
  })

  it('covers most of a jump in about 300 ms and never overshoots', () => {
    const { frames, shown, f } = follower(10)
    f.setTarget(90)
    for (let t = 0; t < 300; t += 16) frames.frame(16)
    expect(90 - f.shown).toBeLessThan(80 * 0.05)
    expect(shown.every((v) => v <= 90)).toBe(true)
    expect(shown).toEqual([...shown].sort((a, b) => a - b))
  })

  it('asks for no frame when nothing moves, and stops its frames when stopped', () => {
    const { frames, shown, f } = follower(42)
    f.setTarget(42)
    expect(frames.waiting).toBe(0)
    f.setTarget(50)
    expect(frames.waiting).toBe(1)
    f.setTarget(60)
    expect(frames.waiting).toBe(1)
    f.stop()
    expect(frames.waiting).toBe(0)
    expect(shown).toEqual([])
  })

  it('jumps at once where frames would not be seen', () => {
    const { frames, shown, f } = follower(0)
    f.setTarget(30)
    frames.jumps = true
    f.setTarget(70)
    expect(f.shown).toBe(70)
    expect(frames.waiting).toBe(0)
    expect(shown).toEqual([70])
  })

  it('lands exactly on the target, within the snap distance of the curve', () => {
    const { frames, f } = follower(0)
    f.setTarget(33.333)
    let frameCount = 0
    while (frames.waiting > 0) {
      frames.frame(16)
      frameCount++
    }
    expect(f.shown).toBe(33.333)
    expect(frameCount).toBeLessThan(Math.ceil((Math.log(33.333 / FOLLOW_SNAP) * 75) / 16) + 2)
  })
})
