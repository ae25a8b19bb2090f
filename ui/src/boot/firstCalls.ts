// The page's first two host calls, the update check and the settings, are what the page waits on
// before it can show anything. They go out as soon as the page's script starts, before the
// component framework is evaluated, so the host works on them while the page builds itself; the
// root component takes them over when it mounts. Each early call is handed out once: any later
// check or load is a call of its own.
import { getConfig } from '@/bridge/commands'
import { check } from '@/bridge/updater'

// One call that may be sent early and is then handed to the first taker.
function earlyCall<T>(send: () => Promise<T>) {
  let pending: Promise<T> | null = null
  return {
    start(): void {
      pending = send()
      // A failure that arrives before the component takes its call is still its to report:
      // until then it is no unhandled rejection.
      pending.catch(() => {})
    },
    take(): Promise<T> {
      const early = pending
      pending = null
      return early ?? send()
    },
  }
}

const updateCheck = earlyCall(check)
const config = earlyCall(getConfig)

/** Sends the update check and then the settings load, in the order the root component makes them. */
export function startFirstCalls(): void {
  updateCheck.start()
  config.start()
}

/** The early update check when it is still untaken, else a new check. */
export const takeUpdateCheck = () => updateCheck.take()

/** The early settings load when it is still untaken, else a new load. */
export const takeConfig = () => config.take()
