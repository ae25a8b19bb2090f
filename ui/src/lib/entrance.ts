/** Cards enter one after another, each a step later than the one before... */
export const ENTRANCE_STEP_MS = 50
/** ...but none waits longer than this, however long the catalogue. */
export const ENTRANCE_MAX_DELAY_MS = 500

/** The entrance delay of the card at `index` in the catalogue. */
export function entranceDelayMs(index: number): number {
  return Math.min(Math.max(0, index) * ENTRANCE_STEP_MS, ENTRANCE_MAX_DELAY_MS)
}
