// The program's own immediate commands.
import { invoke } from './core'

export interface InstalledGame {
  uuid: string
  path: string
}

export interface AppConfig {
  default_install_path: string
  installed_games: InstalledGame[]
}

export type DownloadStatus = 'Downloading' | 'Extracting'

export interface ActiveDownload {
  id: string
  status: DownloadStatus
  downloaded: number
  total: number
  percentage: number
}

export interface DownloadProgress {
  id: string
  downloaded: number
  total: number
}

export interface ExtractProgress {
  id: string
  current_file: string
  percentage: number
}

export const getConfig = () => invoke<AppConfig>('get_config', {})
export const saveConfig = (config: AppConfig) => invoke<void>('save_config', { config })
export const getActiveDownloads = () => invoke<ActiveDownload[]>('get_active_downloads', {})
export const cancelAction = (id: string) => invoke<void>('cancel_action', { id })
export const openDirectory = (path: string) => invoke<void>('open_directory', { path })
export const deleteDirectory = (path: string) => invoke<void>('delete_directory', { path })
export const downloadFile = (id: string, url: string, path: string) => invoke<void>('download_file', { id, url, path })
export const extractFile = (id: string, zipPath: string, destPath: string) =>
  invoke<void>('extract_file', { id, zipPath, destPath })
