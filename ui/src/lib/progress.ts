import type { ActiveDownload, DownloadProgress, ExtractProgress } from '@/bridge/commands'

export type DownloadMap = Map<string, ActiveDownload>

/** The game's entry after a download-progress event. */
export function downloadEntry(previous: ActiveDownload | undefined, event: DownloadProgress): ActiveDownload {
  return {
    id: event.id,
    status: previous ? previous.status : 'Downloading',
    downloaded: event.downloaded,
    total: event.total,
    percentage: event.total > 0 ? (event.downloaded / event.total) * 100 : 0,
  }
}

/** The game's entry after an extract-progress event. */
export function extractEntry(
  previous: ActiveDownload | undefined,
  event: Pick<ExtractProgress, 'id' | 'percentage'>,
): ActiveDownload {
  return {
    id: event.id,
    status: 'Extracting',
    downloaded: previous ? previous.downloaded : 0,
    total: previous ? previous.total : 0,
    percentage: event.percentage,
  }
}

/** A new map with the game's entry rebuilt from a download-progress event. */
export function applyDownloadProgress(downloads: DownloadMap, event: DownloadProgress): DownloadMap {
  return new Map(downloads).set(event.id, downloadEntry(downloads.get(event.id), event))
}

/** A new map with the game's entry rebuilt from an extract-progress event. */
export function applyExtractProgress(
  downloads: DownloadMap,
  event: Pick<ExtractProgress, 'id' | 'percentage'>,
): DownloadMap {
  return new Map(downloads).set(event.id, extractEntry(downloads.get(event.id), event))
}

export function withoutDownload(downloads: DownloadMap, id: string): DownloadMap {
  const next = new Map(downloads)
  next.delete(id)
  return next
}
