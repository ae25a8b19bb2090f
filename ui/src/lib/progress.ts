import type { ActiveDownload, DownloadProgress, ExtractProgress } from '../bridge/commands'

export type DownloadMap = Map<string, ActiveDownload>

/** A new map with the game's entry rebuilt from a download-progress event. */
export function applyDownloadProgress(downloads: DownloadMap, event: DownloadProgress): DownloadMap {
  const previous = downloads.get(event.id)
  const percentage = event.total > 0 ? (event.downloaded / event.total) * 100 : 0
  const next = new Map(downloads)
  next.set(event.id, {
    id: event.id,
    status: previous ? previous.status : 'Downloading',
    downloaded: event.downloaded,
    total: event.total,
    percentage,
  })
  return next
}

/** A new map with the game's entry rebuilt from an extract-progress event. */
export function applyExtractProgress(downloads: DownloadMap, event: Pick<ExtractProgress, 'id' | 'percentage'>): DownloadMap {
  const previous = downloads.get(event.id)
  const next = new Map(downloads)
  next.set(event.id, {
    id: event.id,
    status: 'Extracting',
    downloaded: previous ? previous.downloaded : 0,
    total: previous ? previous.total : 0,
    percentage: event.percentage,
  })
  return next
}

export function withoutDownload(downloads: DownloadMap, id: string): DownloadMap {
  const next = new Map(downloads)
  next.delete(id)
  return next
}
