import { describe, expect, it } from 'vitest'
import { effectScope, nextTick, reactive } from 'vue'
import { FULL_BAR_MS, LANDING_MS, useProgressView } from '@/composables/useProgressView'
import type { ProgressFacts } from '@/composables/useProgressView'
import { FakeClock } from './fakeClock'

const FRAME_MS = 16
const MIB = 1024 * 1024

/** The card's facts as the test sets them, and what a user sees frame after frame. */
function setup(initial: Partial<ProgressFacts> = {}) {
  const clock = new FakeClock()
  const facts = reactive<ProgressFacts>({
    state: 'idle',
    percentage: 0,
    downloaded: 0,
    total: 0,
    message: '',
    ...initial,
  })
  const scope = effectScope()
  const view = scope.run(() => useProgressView(() => ({ ...facts }), clock))!
  const look = () => ({ time: clock.time, ...view.shown.value, bar: view.bar.value })
  const frames: ReturnType<typeof look>[] = []
  const draw = (ms = FRAME_MS) => {
    clock.frame(ms)
    frames.push(look())
    return frames.at(-1)!
  }
  // Facts change in one go, as a new progress entry changes them; watchers run before the render.
  const change = async (next: Partial<ProgressFacts>) => {
    Object.assign(facts, next)
    await nextTick()
  }
  /** Draws frames until the view shows `state`; returns the frames drawn on the way. */
  const drawUntil = (state: ProgressFacts['state']) => {
    const from = frames.length
    for (let i = 0; i < 200 && view.shown.value.state !== state; i++) draw()
    expect(view.shown.value.state).toBe(state)
    return frames.slice(from)
  }
  return { clock, facts, view, scope, look, draw, change, drawUntil }
}

/** Checks a landing: the ended phase at 100 %, its bar rising from where it was to full and
 *  staying there a moment, then the next view in at most the landing's time. */
function expectLanded(
  seen: { time: number; state: string; percentage: number; bar: number }[],
  ended: string,
  barAtEnd: number,
) {
  const during = seen.slice(0, -1)
  const start = (seen[0]?.time ?? NaN) - FRAME_MS
  expect(during.every((f) => f.state === ended && f.percentage === 100)).toBe(true)
  const bars = [barAtEnd, ...during.map((f) => f.bar)]
  expect(bars).toEqual([...bars].sort((a, b) => a - b))
  const fullFrom = during.find((f) => f.bar === 100)?.time
  expect(fullFrom).toBeDefined()
  expect(fullFrom! - start).toBeLessThanOrEqual(LANDING_MS + FRAME_MS)
  expect(seen.at(-1)!.time - fullFrom!).toBeGreaterThanOrEqual(FULL_BAR_MS - FRAME_MS)
  expect(seen.at(-1)!.time - start).toBeLessThanOrEqual(LANDING_MS + FULL_BAR_MS + FRAME_MS)
}

describe('a phase that ends well', () => {
  it('a download of 0.35 s: its bar lands on 100 % before the extraction shows, which starts where it is', async () => {
    const total = 240 * MIB
    const { draw, change, drawUntil, view } = setup({ state: 'downloading', total })
    for (let i = 1; i <= 22; i++) {
      const percentage = Math.min(100, i * 4.6)
      await change({ percentage, downloaded: Math.round((total * percentage) / 100) })
      draw()
    }
    // The events came faster than the bar can follow: this is the case that needs the landing.
    const barAtEnd = view.bar.value
    expect(barAtEnd).toBeLessThan(95)
    // The new figures come with the new state; the bar must not take them first.
    await change({ percentage: 2.5, state: 'extracting' })
    const seen = drawUntil('extracting')
    expectLanded(seen, 'downloading', barAtEnd)
    // Every byte arrived: the sizes line says so while the bar lands.
    expect(seen.slice(0, -1).every((f) => f.downloaded === total)).toBe(true)
    // The extraction starts at its own value at once, with no slide back from 100 %.
    expect(seen.at(-1)).toMatchObject({ state: 'extracting', percentage: 2.5, bar: 2.5 })
    await change({ percentage: 40 })
    expect(draw().bar).toBeGreaterThan(2.5)
  })

  it('the extraction: its full bar shows before the installed view', async () => {
    const { draw, change, drawUntil, view } = setup({ state: 'extracting', percentage: 90 })
    await change({ percentage: 97 })
    draw()
    const barAtEnd = view.bar.value
    // Success: the game is recorded and its entry dropped in the same turn.
    await change({ percentage: 0, downloaded: 0, total: 0, state: 'installed' })
    const seen = drawUntil('installed')
    expectLanded(seen, 'extracting', barAtEnd)
    expect(seen.at(-1)!.bar).toBe(0)
  })

  it('an extraction that ends while the download lands: one landing, then the installed view', async () => {
    // A body without length: the download's line shows the step's text.
    const { draw, change, drawUntil } = setup({ state: 'downloading', percentage: 0, message: 'Récupération URL...' })
    await change({ state: 'extracting', percentage: 50 })
    draw()
    await change({ state: 'installed', percentage: 0, message: 'Terminé !' })
    const seen = drawUntil('installed')
    expectLanded(seen, 'downloading', 0)
    // The landing view is the download's, its text included.
    expect(seen.slice(0, -1).every((f) => f.message === 'Récupération URL...')).toBe(true)
    expect(seen.at(-1)!.message).toBe('Terminé !')
  })

  it('a bar already full stays only for the short pause', async () => {
    const { clock, draw, change, drawUntil } = setup({ state: 'downloading', percentage: 50, total: 3 * MIB })
    await change({ percentage: 100 })
    while (clock.waiting > 0) draw()
    const ended = clock.time
    await change({ state: 'extracting', percentage: 1 })
    const seen = drawUntil('extracting')
    expect(seen.slice(0, -1).every((f) => f.state === 'downloading' && f.bar === 100)).toBe(true)
    expect(seen.at(-1)!.time - ended).toBeLessThanOrEqual(FULL_BAR_MS + FRAME_MS)
  })

  it('where frames are not seen, the bar is full at once and the pause still ends', async () => {
    const { clock, look, change } = setup({ state: 'downloading', percentage: 30, total: 3 * MIB })
    clock.jumps = true
    await change({ state: 'extracting', percentage: 4 })
    expect(look()).toMatchObject({ state: 'downloading', percentage: 100, bar: 100 })
    expect(clock.waiting).toBe(0)
    clock.frame(FULL_BAR_MS)
    expect(look()).toMatchObject({ state: 'extracting', percentage: 4, bar: 4 })
  })
})

describe('any other change shows at once', () => {
  it.each<[string, ProgressFacts['state'], Partial<ProgressFacts>]>([
    ['a cancel during the download', 'downloading', { state: 'cancelling', percentage: 0 }],
    ['a failed download', 'downloading', { state: 'error', percentage: 0 }],
    ['a failed extraction', 'extracting', { state: 'error', percentage: 0 }],
    ['a cancel ended during the extraction', 'extracting', { state: 'idle', percentage: 0 }],
    ['a new download after an error', 'error', { state: 'downloading', percentage: 0 }],
  ])('%s', async (_label, from, next) => {
    const { clock, look, draw, change } = setup({ state: from, percentage: 60 })
    await change({ percentage: 70 })
    draw()
    await change(next)
    expect(look()).toMatchObject({ ...next, bar: next.percentage })
    expect(clock.pendingTimers).toBe(0)
  })

  it('a cancel during a landing ends it', async () => {
    const { clock, look, draw, change } = setup({ state: 'downloading', percentage: 60, total: MIB })
    await change({ state: 'extracting', percentage: 3 })
    draw()
    expect(look().state).toBe('downloading')
    await change({ state: 'cancelling', percentage: 0 })
    expect(look()).toMatchObject({ state: 'cancelling', percentage: 0, bar: 0 })
    expect(clock.pendingTimers).toBe(0)
  })

  it('a card closed during a landing leaves no timer and no frame behind', async () => {
    const { clock, scope, draw, change } = setup({ state: 'downloading', percentage: 60, total: MIB })
    await change({ state: 'extracting', percentage: 3 })
    draw()
    scope.stop()
    expect(clock.pendingTimers).toBe(0)
    expect(clock.waiting).toBe(0)
  })
})
