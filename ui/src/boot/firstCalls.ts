// The page's first two host calls, the update check and the settings, are what the page waits on
// before it can show anything. They go out as soon as the page's script starts, before the
// component framework is evaluated, so the host works on them while the page builds itself; the
// root component takes them over when it mounts. Each early call is handed out once: any later
// check or load is a call of its own.
import { getConfig } from '../bridge/commands'
import type { AppConfig } from '../bridge/commands'
import { check } from '../bridge/updater'
import type { Update } from '../bridge/updater'

let pendingCheck: Promise<Update | null> | null = null
let pendingConfig: Promise<AppConfig> | null = null

/** Sends the update check and then the settings load, in the order the root component makes them. */
export function startFirstCalls(): void {
  pendingCheck = check()
  pendingConfig = getConfig()
  // A failure that arrives before the component takes its call is still its to report: until
  // then it is no unhandled rejection.
  pendingCheck.catch(() => {})
  pendingConfig.catch(() => {})
}

/** The early update check when it is still untaken, else a new check. */
export function takeUpdateCheck(): Promise<Update | null> {
  const early = pendingCheck
  pendingCheck = null
  return early ?? check()
}

/** The early settings load when it is still untaken, else a new load. */
export function takeConfig(): Promise<AppConfig> {
  const early = pendingConfig
  pendingConfig = null
  return early ?? getConfig()
}
