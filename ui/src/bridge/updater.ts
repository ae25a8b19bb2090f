import { Channel, invoke } from './core'

export interface UpdateMetadata {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string | null
  rawJson: Record<string, unknown>
}

export class Update {
  readonly rid: number
  readonly currentVersion: string
  readonly version: string
  readonly date?: string | null
  readonly body?: string | null
  readonly rawJson: Record<string, unknown>

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid
    this.currentVersion = metadata.currentVersion
    this.version = metadata.version
    this.date = metadata.date
    this.body = metadata.body
    this.rawJson = metadata.rawJson
  }

  /** Downloads, verifies and starts the update; progress messages are not followed. */
  async downloadAndInstall(): Promise<void> {
    const onEvent = new Channel()
    try {
      await invoke('plugin:updater|download_and_install', { onEvent, rid: this.rid })
    } finally {
      onEvent.close()
    }
  }
}

/** Asks the update service for a newer version; null when there is none. */
export async function check(): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>('plugin:updater|check', {})
  return metadata ? new Update(metadata) : null
}
