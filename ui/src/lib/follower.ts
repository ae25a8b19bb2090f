// A shown value that glides toward the latest target. A CSS transition restarts its whole
// duration (and its slow start) at every change, so under a fast stream of progress events the
// bar fell further and further behind its percentage; here each frame covers a fixed share of
// the remaining gap, whatever arrived in between, so the bar keeps up and lands on the target.

/** Time constant of the approach: 95 % of a jump is covered in three of them (225 ms), which
 *  keeps the feel of the 300 ms transition; under a steady stream the bar trails by only the
 *  progress of the last 75 ms. */
export const FOLLOW_TIME_CONSTANT_MS = 75
/** Closer than this (in the value's units), the shown value takes the target exactly. */
export const FOLLOW_SNAP = 0.05

/** The shown value after `elapsedMs` of gliding from `shown` toward `target`; with
 *  `remainingMs`, the time left before the target must be reached, the glide closes at least
 *  the share of the gap that gets it there in time. */
export function stepToward(shown: number, target: number, elapsedMs: number, remainingMs = Infinity): number {
  if (!Number.isFinite(shown) || !Number.isFinite(target)) return target
  const elapsed = Math.max(0, elapsedMs)
  const decay = Math.exp(-elapsed / FOLLOW_TIME_CONSTANT_MS)
  const allowed = remainingMs > elapsed ? 1 - elapsed / remainingMs : 0
  const next = target + (shown - target) * Math.min(decay, allowed)
  return Math.abs(target - next) < FOLLOW_SNAP ? target : next
}

export interface FrameClock {
  now(): number
  requestFrame(callback: () => void): number
  cancelFrame(handle: number): void
  /** True when frames would not be seen (hidden page, reduced motion): jump at once. */
  jumpsOnly(): boolean
}

/** Follows a target frame by frame and reports each shown value; frames run only while moving. */
export class Follower {
  private shownValue: number
  private target: number
  private deadline = Infinity
  private frame: number | null = null
  private lastTime = 0

  constructor(
    initial: number,
    private readonly clock: FrameClock,
    private readonly onShown: (value: number) => void,
  ) {
    this.shownValue = initial
    this.target = initial
  }

  get shown(): number {
    return this.shownValue
  }

  /** Glides up to `target`; a lower target is shown at once: a bar never slides back. */
  setTarget(target: number): void {
    this.moveTo(target, Infinity)
  }

  /** As setTarget, but the glide reaches `target` within `withinMs`. */
  land(target: number, withinMs: number): void {
    this.moveTo(target, this.clock.now() + withinMs)
  }

  stop(): void {
    if (this.frame !== null) this.clock.cancelFrame(this.frame)
    this.frame = null
  }

  private moveTo(target: number, deadline: number): void {
    this.target = target
    this.deadline = deadline
    if (this.clock.jumpsOnly() || target < this.shownValue) {
      this.stop()
      this.show(target)
      return
    }
    if (this.frame !== null || target === this.shownValue) return
    this.lastTime = this.clock.now()
    this.frame = this.clock.requestFrame(this.tick)
  }

  private readonly tick = (): void => {
    this.frame = null
    const now = this.clock.now()
    const elapsed = now - this.lastTime
    const remaining = this.deadline - this.lastTime
    this.lastTime = now
    this.show(this.clock.jumpsOnly() ? this.target : stepToward(this.shownValue, this.target, elapsed, remaining))
    if (this.shownValue !== this.target) this.frame = this.clock.requestFrame(this.tick)
  }

  private show(value: number): void {
    if (value === this.shownValue) return
    this.shownValue = value
    this.onShown(value)
  }
}
