import type { ProgressClock } from '@/composables/useProgressView'

/** A display at the test's pace: frames and timers run only when the test advances the time. */
export class FakeClock implements ProgressClock {
  time = 0
  jumps = false
  private frames = new Map<number, () => void>()
  private timers = new Map<number, { at: number; callback: () => void }>()
  private next = 1
  now = () => this.time
  requestFrame = (callback: () => void) => {
    const handle = this.next++
    this.frames.set(handle, callback)
    return handle
  }
  cancelFrame = (handle: number) => void this.frames.delete(handle)
  jumpsOnly = () => this.jumps
  after = (ms: number, callback: () => void) => {
    const handle = this.next++
    this.timers.set(handle, { at: this.time + ms, callback })
    return () => void this.timers.delete(handle)
  }
  /** Frames requested and not yet drawn. */
  get waiting() {
    return this.frames.size
  }
  get pendingTimers() {
    return this.timers.size
  }
  /** Moves the time on by `ms`, runs the timers due by then, then draws one frame. */
  frame(ms: number) {
    this.time += ms
    for (const [handle, timer] of [...this.timers]) {
      if (timer.at > this.time) continue
      this.timers.delete(handle)
      timer.callback()
    }
    const due = [...this.frames.values()]
    this.frames.clear()
    for (const callback of due) callback()
  }
}
