import { computed, markRaw, ref, shallowRef, toRaw, watch } from 'vue'
import type { ActiveDownload, AppConfig, DownloadProgress, ExtractProgress, InstalledGame } from '@/bridge/commands'
import * as commands from '@/bridge/commands'
import * as dialog from '@/bridge/dialog'
import { listen } from '@/bridge/event'
import type { EventObject, UnlistenFn } from '@/bridge/event'
import * as process from '@/bridge/process'
import type { Update } from '@/bridge/updater'
import { takeConfig, takeUpdateCheck } from '@/boot/firstCalls'
import { ArchiveClaims } from '@/lib/archiveClaims'
import { downloadEntry, extractEntry, withoutDownload } from '@/lib/progress'
import type { DownloadMap } from '@/lib/progress'
import { visibleGameIds as filterVisible } from '@/lib/search'
import { loadCatalogue } from '@/services/catalogue'
import type { Game } from '@/services/catalogue'

/** What the page needs from outside; tests pass a fake. */
export interface AppServices {
  getConfig(): Promise<AppConfig>
  saveConfig(config: AppConfig): Promise<unknown>
  getActiveDownloads(): Promise<ActiveDownload[]>
  loadCatalogue(): Promise<Game[]>
  listen<T>(event: string, handler: (event: EventObject<T>) => void): Promise<UnlistenFn>
  checkUpdate(): Promise<Update | null>
  relaunch(): Promise<unknown>
  exit(code: number): Promise<unknown>
  message(text: string, options: dialog.MessageOptions): Promise<unknown>
  /** Calls `callback` once, before the page is next drawn. */
  nextFrame(callback: () => void): void
}

// The first check and the first load are the calls the page sent as its script started.
export const bridgeAppServices: AppServices = {
  getConfig: takeConfig,
  saveConfig: commands.saveConfig,
  getActiveDownloads: commands.getActiveDownloads,
  loadCatalogue: () => loadCatalogue(),
  listen,
  checkUpdate: takeUpdateCheck,
  relaunch: process.relaunch,
  exit: process.exit,
  message: dialog.message,
  nextFrame: (callback) => void requestAnimationFrame(() => callback()),
}

export function useInstallerApp(services: AppServices = bridgeAppServices) {
  const games = ref<Game[]>([])
  const config = ref<AppConfig>({ default_install_path: '', installed_games: [] })
  const downloads = shallowRef<DownloadMap>(new Map())
  const showSettings = ref(false)
  const loading = ref(true)
  const updating = ref(false)
  const update = shallowRef<Update | null>(null)
  const search = ref('')
  // Cards play their entrance once, when the catalogue first shows. A search hides cards with
  // display: none, which restarts a CSS animation on the way back; so from the first search on
  // cards simply show, and a card a search finds is never left waiting transparent.
  const entering = ref(true)
  watch(
    search,
    () => {
      entering.value = false
    },
    { flush: 'sync' },
  )

  let unlistenDownloadProgress: UnlistenFn | null = null
  let unlistenExtractProgress: UnlistenFn | null = null
  // Until get_config has answered, the page's configuration is a placeholder: saving it would
  // wipe the stored folder and installed games.
  let configLoaded = false
  // Games whose card ended its work (cancel, success or failure): progress events the back end
  // sent before that end can still arrive and must not bring the entry back. A new install of
  // the game lifts the block.
  const endedWork = new Set<string>()

  const visibleGameIds = computed(() => filterVisible(games.value, search.value))
  const visibleIdSet = computed(() => new Set(visibleGameIds.value))
  const installedCount = computed(() => config.value.installed_games.length)
  const gameCount = computed(() => games.value.length)
  const visibleCount = computed(() => visibleGameIds.value.length)

  async function checkForUpdate(): Promise<void> {
    try {
      const found = await services.checkUpdate()
      if (found) {
        console.log('Update available: ' + found.version)
        update.value = found
      }
    } catch (error) {
      console.error('Erreur lors de la vérification des mises à jour:', error)
    }
  }

  async function installUpdate(): Promise<void> {
    const handle = toRaw(update.value)
    if (!handle) return
    updating.value = true
    try {
      await handle.downloadAndInstall()
      await services.relaunch()
    } catch (error) {
      updating.value = false
      console.error('Erreur mise à jour:', error)
      try {
        await services.message('Échec de la mise à jour : ' + String(error), { title: 'Erreur', kind: 'error' })
      } catch (dialogError) {
        console.error('Erreur affichage message:', dialogError)
      }
      void checkForUpdate()
    }
  }

  async function quitApp(): Promise<void> {
    await services.exit(0)
  }

  // Progress comes in bursts, hundreds of events between two frames: each event updates this
  // plain map, and the cards see it once per frame, so a burst costs one redraw.
  let staged: DownloadMap | null = null

  function stagedDownloads(): DownloadMap {
    if (!staged) {
      staged = new Map(downloads.value)
      services.nextFrame(() => {
        if (!staged) return
        downloads.value = staged
        staged = null
      })
    }
    return staged
  }

  function updateDownloadProgress(event: EventObject<DownloadProgress>): void {
    const { id, downloaded, total } = event.payload
    if (endedWork.has(id)) return
    const next = stagedDownloads()
    next.set(id, downloadEntry(next.get(id), { id, downloaded, total }))
  }

  function updateExtractProgress(event: EventObject<ExtractProgress>): void {
    const { id, percentage } = event.payload
    if (endedWork.has(id)) return
    const next = stagedDownloads()
    next.set(id, extractEntry(next.get(id), { id, percentage }))
  }

  async function subscribeProgress(): Promise<void> {
    unlistenDownloadProgress = await services.listen<DownloadProgress>('download-progress', updateDownloadProgress)
    unlistenExtractProgress = await services.listen<ExtractProgress>('extract-progress', updateExtractProgress)
  }

  function removeDownload(uuid: string): void {
    endedWork.add(uuid)
    staged?.delete(uuid)
    downloads.value = withoutDownload(downloads.value, uuid)
  }

  function handleInstallStarted(uuid: string): void {
    endedWork.delete(uuid)
  }

  const getDownload = (uuid: string): ActiveDownload | null => downloads.value.get(uuid) ?? null
  const findInstalledGame = (uuid: string): InstalledGame | undefined =>
    config.value.installed_games.find((game) => game.uuid === uuid)
  const isVisible = (uuid: string): boolean => visibleIdSet.value.has(uuid)
  const pathsOfOthers = (uuid: string): string[] =>
    config.value.installed_games.filter((game) => game.uuid !== uuid).map((game) => game.path)
  // Built once per change of the catalogue or the installed games, so that each card keeps the
  // same list across progress events and is not redrawn for every received chunk.
  const otherPathsByGame = computed(() => new Map(games.value.map((game) => [game.uuid, pathsOfOthers(game.uuid)])))
  const otherInstalledPaths = (uuid: string): string[] => otherPathsByGame.value.get(uuid) ?? pathsOfOthers(uuid)
  // One object for the whole page, never replaced and not reactive: cards share it without
  // being redrawn when an install takes or frees a path.
  const archiveClaims = markRaw(new ArchiveClaims())

  function openSettings(): void {
    showSettings.value = true
  }

  async function persist(errorLine: string): Promise<void> {
    if (!configLoaded) {
      console.error(errorLine, new Error('configuration not loaded; the stored one is kept'))
      return
    }
    try {
      await services.saveConfig(toRaw(config.value))
    } catch (error) {
      console.error(errorLine, error)
    }
  }

  async function handleSettingsSave(path: string): Promise<void> {
    config.value.default_install_path = path
    const saving = persist('Erreur sauvegarde config:')
    showSettings.value = false
    await saving
  }

  async function handleInstalled(entry: InstalledGame): Promise<void> {
    if (findInstalledGame(entry.uuid)) return
    config.value.installed_games.push({ uuid: entry.uuid, path: entry.path })
    await persist('Erreur sauvegarde config jeu installé:')
  }

  async function handleUninstall(uuid: string): Promise<void> {
    config.value.installed_games = config.value.installed_games.filter((game) => game.uuid !== uuid)
    await persist('Erreur sauvegarde config désinstallation:')
  }

  async function mount(): Promise<void> {
    void checkForUpdate()
    try {
      const loaded = await services.getConfig()
      config.value = {
        default_install_path: loaded?.default_install_path ?? '',
        installed_games: loaded?.installed_games ?? [],
      }
      configLoaded = true
      games.value = await services.loadCatalogue()
      const active = await services.getActiveDownloads()
      const initial: DownloadMap = new Map()
      for (const entry of active) initial.set(entry.id, entry)
      downloads.value = initial
      await subscribeProgress()
    } catch (error) {
      console.error('Erreur chargement:', error)
    } finally {
      loading.value = false
    }
  }

  function unmount(): void {
    if (unlistenDownloadProgress) void unlistenDownloadProgress().catch(() => {})
    if (unlistenExtractProgress) void unlistenExtractProgress().catch(() => {})
  }

  return {
    games,
    config,
    downloads,
    showSettings,
    loading,
    updating,
    update,
    search,
    entering,
    visibleGameIds,
    installedCount,
    gameCount,
    visibleCount,
    checkForUpdate,
    installUpdate,
    quitApp,
    updateDownloadProgress,
    updateExtractProgress,
    removeDownload,
    handleInstallStarted,
    getDownload,
    findInstalledGame,
    isVisible,
    otherInstalledPaths,
    archiveClaims,
    openSettings,
    handleSettingsSave,
    handleInstalled,
    handleUninstall,
    mount,
    unmount,
  }
}
