import { describe, expect, it } from 'vitest'
import { FOLLOW_SNAP, Follower, stepToward } from '@/lib/follower'
import { FakeClock } from './fakeClock'

function follower(initial = 0) {
  const frames = new FakeClock()
  const shown: number[] = []
  const f = new Follower(initial, frames, (value) => shown.push(value))
  return { frames, shown, f }
}

describe('stepToward', () => {
  it.each([
    ['no time, no move', 0, 100, 0, 0, Infinity],
    ['one time constant covers 63 %', 0, 100, 75, 100 * (1 - Math.exp(-1)), Infinity],
    ['downward as well', 100, 0, 75, 100 * Math.exp(-1), Infinity],
    ['snaps when close', 99.97, 100, 1, 100, Infinity],
    ['a broken value takes the target', Number.NaN, 40, 16, 40, Infinity],
    ['a far deadline leaves the curve as it is', 0, 100, 75, 100 * (1 - Math.exp(-1)), 10_000],
    ['half the time left closes half the gap when the curve is slower', 0, 100, 10, 50, 20],
    ['a deadline within the frame takes the target', 78, 100, 16, 100, 16],
    ['a deadline already past takes the target', 78, 100, 16, 100, -5],
  ])('%s', (_label, shown, target, elapsed, expected, remaining = Infinity) => {
    expect(stepToward(shown, target, elapsed, remaining)).toBeCloseTo(expected, 6)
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

  it('shows a lower target at once, also in the middle of a glide: the bar never slides back', () => {
    const { frames, shown, f } = follower(0)
    f.setTarget(100)
    for (let i = 0; i < 6; i++) frames.frame(16)
    const before = shown.length
    expect(f.shown).toBeGreaterThan(50)
    expect(f.shown).toBeLessThan(100)
    f.setTarget(5)
    expect(f.shown).toBe(5)
    expect(frames.waiting).toBe(0)
    frames.frame(16)
    expect(shown.slice(before)).toEqual([5])
  })

  it.each([
    ['frames of 16 ms', 16],
    ['frames of 7 ms', 7],
    ['frames of 33 ms', 33],
    ['one late frame', 400],
  ])('lands by its deadline, fast first and never past the end: %s', (_label, frameMs) => {
    const { frames, shown, f } = follower(78)
    f.land(100, 160)
    const reached: number[] = []
    while (frames.waiting > 0) {
      frames.frame(frameMs)
      reached.push(frames.time)
    }
    expect(f.shown).toBe(100)
    // The frame at or just after the deadline is the last one.
    expect(reached.at(-1)).toBeLessThan(160 + frameMs)
    expect(shown).toEqual([...shown].sort((a, b) => a - b))
    expect(shown.every((v) => v <= 100)).toBe(true)
    // It eases out: the first frame covers more than its share of the time.
    if (frameMs < 160) expect((shown[0] ?? NaN) - 78).toBeGreaterThan((22 * frameMs) / 160)
  })

  it('a landing under way takes a new lower target at once, then glides as usual', () => {
    const { frames, f } = follower(40)
    f.land(100, 160)
    frames.frame(16)
    f.setTarget(3)
    expect(f.shown).toBe(3)
    f.setTarget(60)
    frames.frame(160)
    // No deadline any more: the usual curve, far from the target after one long-ish frame.
    expect(f.shown).toBeCloseTo(60 - 57 * Math.exp(-160 / 75), 6)
  })
})
