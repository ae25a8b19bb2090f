import { onScopeDispose, ref, watch } from 'vue'
import type { Ref } from 'vue'
import { Follower } from '@/lib/follower'
import type { FrameClock } from '@/lib/follower'

const reducedMotion = (): boolean =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches

export const browserFrameClock: FrameClock = {
  now: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  // A hidden page gets no frames: it would show a stale bar when it comes back.
  jumpsOnly: () => document.hidden || reducedMotion(),
}

/** A value that glides toward `source` frame by frame (see lib/follower.ts). */
export function useFollowedValue(source: () => number, clock: FrameClock = browserFrameClock): Ref<number> {
  const shown = ref(source())
  const follower = new Follower(shown.value, clock, (value) => {
    shown.value = value
  })
  watch(source, (target) => follower.setTarget(target))
  onScopeDispose(() => follower.stop())
  return shown
}
