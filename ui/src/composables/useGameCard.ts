import { computed, ref } from 'vue'
import type { ActiveDownload } from '@/bridge/commands'
import * as commands from '@/bridge/commands'
import * as dialog from '@/bridge/dialog'
import { resolvePCloudUrl } from '@/services/catalogue'
import type { Game } from '@/services/catalogue'
import { ArchiveClaims } from '@/lib/archiveClaims'
import type { ArchiveClaim, ArchivePaths } from '@/lib/archiveClaims'
import { archiveName, gameFolderName, joinPath } from '@/lib/paths'

export type LocalState = 'idle' | 'downloading' | 'installed' | 'error'
export type DisplayState = LocalState | 'cancelling' | 'extracting'

export interface GameCardProps {
  game: Game
  installPath: string
  isInstalled?: boolean
  installedPath?: string | null
  activeDownload?: ActiveDownload | null
  /** Folders of the other installed games, so that this game never shares one of them. */
  otherInstalledPaths?: readonly string[]
  /** Archive paths in use by the page's installs, shared by every card (one object for the page). */
  archiveClaims?: ArchivePaths
}

export interface GameCardEmits {
  (event: 'require-settings'): void
  (event: 'install-started', uuid: string): void
  (event: 'installed', payload: { uuid: string; path: string }): void
  (event: 'uninstall', uuid: string): void
  (event: 'download-complete', uuid: string): void
}

/** What the card needs from outside; tests pass a fake. */
export interface CardServices {
  resolvePCloudUrl(url: string): Promise<string | null>
  downloadFile(id: string, url: string, path: string): Promise<unknown>
  extractFile(id: string, zipPath: string, destPath: string): Promise<unknown>
  cancelAction(id: string): Promise<unknown>
  openDirectory(path: string): Promise<unknown>
  deleteDirectory(path: string): Promise<unknown>
  ask(message: string, options: dialog.MessageOptions): Promise<boolean>
  message(message: string, options: dialog.MessageOptions): Promise<unknown>
}

export const bridgeCardServices: CardServices = {
  resolvePCloudUrl: (url) => resolvePCloudUrl(url),
  downloadFile: commands.downloadFile,
  extractFile: commands.extractFile,
  cancelAction: commands.cancelAction,
  openDirectory: commands.openDirectory,
  deleteDirectory: commands.deleteDirectory,
  ask: dialog.ask,
  message: dialog.message,
}

/** The text a failure shows: an Error as "Error: <message>", a host error text unchanged. */
export function errorText(error: unknown): string {
  if (error !== null && typeof error === 'object' && !(error instanceof Error)) {
    try {
      return JSON.stringify(error)
    } catch {
      return String(error)
    }
  }
  return String(error)
}

export function useGameCard(props: GameCardProps, emit: GameCardEmits, services: CardServices = bridgeCardServices) {
  const localState = ref<LocalState>('idle')
  const message = ref('')
  const cancelling = ref(false)
  const generation = ref(0)
  // A card shown on its own still keeps its successive installs apart.
  const ownClaims = new ArchiveClaims()

  const displayState = computed<DisplayState>(() => {
    if (props.isInstalled) return 'installed'
    if (cancelling.value) return 'cancelling'
    if (props.activeDownload) return props.activeDownload.status === 'Downloading' ? 'downloading' : 'extracting'
    return localState.value
  })
  const percentage = computed(() => props.activeDownload?.percentage ?? 0)
  const downloaded = computed(() => props.activeDownload?.downloaded ?? 0)
  const total = computed(() => props.activeDownload?.total ?? 0)

  async function startInstall(): Promise<void> {
    if (!props.installPath) {
      emit('require-settings')
      return
    }
    if (props.activeDownload) {
      console.log('Un téléchargement est déjà en cours pour ce jeu')
      return
    }
    cancelling.value = false
    const started = ++generation.value
    localState.value = 'downloading'
    message.value = 'Démarrage...'
    const { uuid } = props.game
    emit('install-started', uuid)

    const superseded = () => cancelling.value || generation.value !== started
    const installPath = props.installPath
    const folderName = gameFolderName(props.game.name, uuid, installPath, props.otherInstalledPaths ?? [])
    const gameFolder = joinPath(installPath, folderName)
    // Held until the back end has answered, also after a cancel: until then its task may still
    // be writing or reading the file.
    let archive: ArchiveClaim | null = null

    try {
      message.value = 'Récupération URL...'
      const url = props.game.isPCloudGame
        ? await services.resolvePCloudUrl(props.game.downloadUrl)
        : props.game.downloadUrl
      if (superseded()) return
      if (!url) throw new Error('URL introuvable')

      archive = (props.archiveClaims ?? ownClaims).claim(installPath, archiveName(url, folderName), uuid)
      await services.downloadFile(uuid, url, archive.path)
      if (superseded()) return
      await services.extractFile(uuid, archive.path, gameFolder)
      if (superseded()) return

      localState.value = 'installed'
      message.value = 'Terminé !'
      emit('installed', { uuid, path: gameFolder })
      emit('download-complete', uuid)
    } catch (error) {
      if (superseded()) return
      console.error(error)
      localState.value = 'error'
      message.value = errorText(error)
      emit('download-complete', uuid)
    } finally {
      archive?.release()
    }
  }

  async function cancelInstall(): Promise<void> {
    cancelling.value = true
    generation.value++
    try {
      await services.cancelAction(props.game.uuid)
    } catch (error) {
      console.error("Erreur lors de l'annulation:", error)
    }
    localState.value = 'idle'
    message.value = ''
    emit('download-complete', props.game.uuid)
    cancelling.value = false
  }

  // A message box that cannot be shown must not stop the flow that reports through it.
  async function showError(text: string): Promise<void> {
    try {
      await services.message(text, { title: 'Erreur', kind: 'error' })
    } catch (error) {
      console.error('Erreur affichage message:', error)
    }
  }

  async function openFolder(): Promise<void> {
    const path = props.installedPath
    if (!path) return
    try {
      await services.openDirectory(path)
    } catch (error) {
      console.error('Erreur ouverture dossier:', error)
      await showError("Impossible d'ouvrir le dossier : " + errorText(error))
    }
  }

  async function uninstallGame(): Promise<void> {
    let confirmed = false
    try {
      confirmed = await services.ask(
        'Voulez-vous vraiment désinstaller ' + props.game.name + ' ?\nCela supprimera le dossier du jeu.',
        { title: 'Désinstallation', kind: 'warning' },
      )
    } catch (error) {
      console.error('Erreur confirmation désinstallation:', error)
    }
    if (confirmed !== true) return
    const path = props.installedPath
    if (path) {
      try {
        await services.deleteDirectory(path)
      } catch (error) {
        console.error('Erreur suppression dossier:', error)
        await showError('Erreur lors de la suppression: ' + errorText(error))
      }
    }
    localState.value = 'idle'
    emit('uninstall', props.game.uuid)
  }

  return {
    localState,
    message,
    cancelling,
    generation,
    displayState,
    percentage,
    downloaded,
    total,
    startInstall,
    cancelInstall,
    openFolder,
    uninstallGame,
  }
}
