import { computed, onScopeDispose, ref, shallowRef, watch } from 'vue'
import type { ComputedRef, Ref } from 'vue'
import { Follower } from '@/lib/follower'
import type { FrameClock } from '@/lib/follower'
import type { DisplayState } from './useGameCard'

/** Frames for the bar, and the timer that ends a finished phase's landing. */
export interface ProgressClock extends FrameClock {
  /** Runs `callback` once after `ms`; returns what cancels it. */
  after(ms: number, callback: () => void): () => void
}

const reducedMotion = (): boolean =>
  typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches

export const browserProgressClock: ProgressClock = {
  now: () => performance.now(),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (handle) => cancelAnimationFrame(handle),
  // A hidden page gets no frames: it would show a stale bar when it comes back.
  jumpsOnly: () => document.hidden || reducedMotion(),
  // A timer, not frames: a hidden page must still get past a landing.
  after: (ms, callback) => {
    const timer = setTimeout(callback, ms)
    return () => clearTimeout(timer)
  },
}

/** The longest glide of a finished phase's bar to its end. */
export const LANDING_MS = 160
/** How long a full bar stays before the next view replaces it. */
export const FULL_BAR_MS = 140

/** What the card knows of its work: its state, the work's figures and its progress text. */
export interface ProgressFacts {
  state: DisplayState
  percentage: number
  downloaded: number
  total: number
  message: string
}

/** Whether going from `previous` to `next` means that the work shown in `previous` ended well. */
export function phaseEnded(previous: DisplayState, next: DisplayState): boolean {
  if (previous === 'downloading') return next === 'extracting' || next === 'installed'
  return previous === 'extracting' && next === 'installed'
}

export interface ProgressView {
  /** The facts to show: those of the phase that just ended, at 100 % and otherwise as they were
   *  (the text of the next step is not its own), while its bar lands. */
  shown: ComputedRef<ProgressFacts>
  /** The bar's width in percent, gliding toward the shown percentage. */
  bar: Ref<number>
}

/**
 * The card's work as the user sees it. Events of a short phase come faster than a bar can
 * follow, and the next phase (or the installed view) replaces it at once: the bar of a phase
 * that ended well is shown landing on 100 % first, briefly. A phase that starts lower than the
 * bar starts there at once.
 */
export function useProgressView(facts: () => ProgressFacts, clock: ProgressClock = browserProgressClock): ProgressView {
  let latest = facts()
  const landing = shallowRef<ProgressFacts | null>(null)
  const bar = ref(latest.percentage)
  const follower = new Follower(bar.value, clock, (value) => {
    bar.value = value
  })
  let cancelLanding: (() => void) | null = null

  function endLanding(): void {
    cancelLanding?.()
    cancelLanding = null
    landing.value = null
    follower.setTarget(latest.percentage)
  }

  function startLanding(phase: ProgressFacts): void {
    // Ended well: every byte came, whatever the last event said.
    const downloaded = phase.total > 0 ? phase.total : phase.downloaded
    landing.value = { ...phase, percentage: 100, downloaded }
    follower.land(100, LANDING_MS)
    // Full already (or at once, where frames are not seen): only the pause.
    const full = follower.shown >= 100
    cancelLanding = clock.after(full ? FULL_BAR_MS : LANDING_MS + FULL_BAR_MS, endLanding)
  }

  // One watcher for state and figures, run once before each render: a phase's end is seen with
  // the next phase's first figures, never those figures alone (they would drop the bar first).
  watch(facts, (next) => {
    const previous = latest
    latest = next
    if (next.state !== previous.state) {
      // A landing goes on through further good ends (extraction done while the download's bar
      // lands); a cancel, an error or any other change shows at once.
      if (phaseEnded(previous.state, next.state)) {
        if (!landing.value) startLanding(previous)
        return
      }
      if (landing.value) endLanding()
    }
    if (!landing.value) follower.setTarget(next.percentage)
  })
  onScopeDispose(() => {
    cancelLanding?.()
    follower.stop()
  })

  return { shown: computed(() => landing.value ?? facts()), bar }
}
