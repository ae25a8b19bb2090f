import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { watch } from 'vue'
import type { ActiveDownload, AppConfig } from '@/bridge/commands'
import type { EventObject } from '@/bridge/event'
import type { AppServices } from '@/composables/useInstallerApp'
import { useInstallerApp } from '@/composables/useInstallerApp'
import { gameFolderName, joinPath } from '@/lib/paths'
import { buildFallbackGames } from '@/services/catalogue'
import type { Game } from '@/services/catalogue'
import { flush } from './deferred'

const game = (uuid: string, name = uuid): Game => ({
  uuid,
  name,
  imageUrl: '',
  downloadUrl: 'https://x/' + uuid,
  isPCloudGame: false,
})

function fakeServices(over: Partial<AppServices> = {}) {
  const saved: AppConfig[] = []
  const handlers = new Map<string, (event: EventObject<any>) => void>()
  const unlistened: string[] = []
  // A fake requestAnimationFrame: callbacks wait for the test to draw a frame.
  const frames: (() => void)[] = []
  const services: AppServices = {
    getConfig: async () => ({ default_install_path: '/J', installed_games: [{ uuid: 'a', path: '/J/a' }] }),
    saveConfig: async (config) => void saved.push(JSON.parse(JSON.stringify(config))),
    getActiveDownloads: async () => [],
    loadCatalogue: async () => [game('a'), game('b')],
    listen: async (event, handler) => {
      handlers.set(event, handler as any)
      return async () => void unlistened.push(event)
    },
    checkUpdate: async () => null,
    relaunch: async () => {},
    exit: async () => {},
    message: async () => {},
    nextFrame: (callback) => void frames.push(callback),
    ...over,
  }
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, id: 1, payload })
  const drawFrame = () => frames.splice(0).forEach((callback) => callback())
  return { services, saved, handlers, unlistened, emit, frames, drawFrame }
}

let errors: unknown[][]
beforeEach(() => {
  errors = []
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args))
  vi.spyOn(console, 'log').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('start-up', () => {
  it('loads config, catalogue and work, then follows progress events', async () => {
    const active: ActiveDownload[] = [
      { id: 'b', status: 'Downloading', downloaded: 1, total: 4, percentage: 25 },
      { id: 'b', status: 'Extracting', downloaded: 4, total: 4, percentage: 10 },
    ]
    const f = fakeServices({ getActiveDownloads: async () => active })
    const app = useInstallerApp(f.services)
    expect(app.loading.value).toBe(true)
    await app.mount()
    expect([app.loading.value, app.gameCount.value, app.installedCount.value]).toEqual([false, 2, 1])
    expect(app.getDownload('b')).toEqual(active[1])
    expect([...f.handlers.keys()]).toEqual(['download-progress', 'extract-progress'])
    f.emit('download-progress', { id: 'a', downloaded: 5, total: 10 })
    f.drawFrame()
    expect(app.getDownload('a')?.percentage).toBe(50)
    app.unmount()
    expect(f.unlistened).toEqual(['download-progress', 'extract-progress'])
  })

  it.each([
    ['get_config', { getConfig: () => Promise.reject('config illisible') }, 0, false],
    ['get_active_downloads', { getActiveDownloads: () => Promise.reject('boom') }, 2, false],
    ['a subscription', { listen: () => Promise.reject('refused') }, 2, false],
  ])('a failed %s ends loading with the console line', async (_label, over, gameCount, subscribed) => {
    const f = fakeServices(over as Partial<AppServices>)
    const app = useInstallerApp(f.services)
    await app.mount()
    expect(app.loading.value).toBe(false)
    expect(app.gameCount.value).toBe(gameCount)
    expect(f.handlers.size > 0).toBe(subscribed)
    expect(errors[0]?.[0]).toBe('Erreur chargement:')
  })

  it('knows the built-in games an earlier release installed: config.json keeps them by id', async () => {
    // installed_games as a shipped release wrote them for the two games of the built-in list.
    const recorded = [
      { uuid: '12345678-1234-1234-1234-1234567890ab', path: 'C:\\Jeux\\SuperTuxKart' },
      { uuid: '596ab88c-9cae-4757-99e0-95ceb84a7ef3', path: 'C:\\Jeux\\Test_Game' },
    ]
    const f = fakeServices({
      getConfig: async () => ({ default_install_path: 'C:\\Jeux', installed_games: recorded }),
      loadCatalogue: async () => buildFallbackGames(),
    })
    const app = useInstallerApp(f.services)
    await app.mount()
    const folders = ['C:\\Jeux\\Test_Game', 'C:\\Jeux\\SuperTuxKart']
    expect(app.games.value.map((g) => app.findInstalledGame(g.uuid)?.path)).toEqual(folders)
    // Installed again, each goes into the folder that release made for it.
    expect(app.games.value.map((g) => joinPath('C:\\Jeux', gameFolderName(g.name, g.uuid, 'C:\\Jeux')))).toEqual(
      folders,
    )
  })

  it('after a failed get_config no save overwrites the stored configuration', async () => {
    const f = fakeServices({ getConfig: () => Promise.reject('config illisible') })
    const app = useInstallerApp(f.services)
    await app.mount()
    await app.handleSettingsSave('/new')
    expect(f.saved).toEqual([])
    expect(app.config.value.default_install_path).toBe('/new')
    expect(errors.at(-1)?.[0]).toBe('Erreur sauvegarde config:')
    expect(app.showSettings.value).toBe(false)
  })
})

describe('configuration changes', () => {
  it('records an install once, and an uninstall removes every entry and still saves', async () => {
    const f = fakeServices({
      getConfig: async () => ({
        default_install_path: '/J',
        installed_games: [
          { uuid: 'a', path: '/J/a' },
          { uuid: 'a', path: '/J/a2' },
        ],
      }),
    })
    const app = useInstallerApp(f.services)
    await app.mount()
    await app.handleInstalled({ uuid: 'a', path: '/elsewhere' })
    expect(f.saved).toEqual([])
    await app.handleInstalled({ uuid: 'b', path: '/J/b' })
    await app.handleUninstall('a')
    await app.handleUninstall('zzz')
    expect(f.saved.map((c) => c.installed_games)).toEqual([
      [
        { uuid: 'a', path: '/J/a' },
        { uuid: 'a', path: '/J/a2' },
        { uuid: 'b', path: '/J/b' },
      ],
      [{ uuid: 'b', path: '/J/b' }],
      [{ uuid: 'b', path: '/J/b' }],
    ])
    expect(app.otherInstalledPaths('a')).toEqual(['/J/b'])
  })

  it('progress events hand the cards the same folder lists; an install changes them', async () => {
    // Cards re-render when an input is a new value: a fresh list per event would redraw every
    // card for every received chunk.
    const f = fakeServices()
    const app = useInstallerApp(f.services)
    await app.mount()
    const before = app.otherInstalledPaths('b')
    f.emit('download-progress', { id: 'b', downloaded: 1, total: 2 })
    f.emit('extract-progress', { id: 'b', current_file: 'x', percentage: 3 })
    expect(app.otherInstalledPaths('b')).toBe(before)
    expect(before).toEqual(['/J/a'])
    await app.handleInstalled({ uuid: 'c', path: '/J/c' })
    expect(app.otherInstalledPaths('b')).toEqual(['/J/a', '/J/c'])
    expect(app.otherInstalledPaths('a')).toEqual(['/J/c'])
  })

  it('a failed save keeps the change in the page', async () => {
    const f = fakeServices({ saveConfig: () => Promise.reject('disque plein') })
    const app = useInstallerApp(f.services)
    await app.mount()
    await app.handleInstalled({ uuid: 'b', path: '/J/b' })
    expect(errors).toEqual([['Erreur sauvegarde config jeu installé:', 'disque plein']])
    expect(app.installedCount.value).toBe(2)
  })
})

describe('late progress events', () => {
  it('an event after the card ended its work does not bring the entry back until a new install', async () => {
    const f = fakeServices()
    const app = useInstallerApp(f.services)
    await app.mount()
    f.emit('download-progress', { id: 'b', downloaded: 1, total: 2 })
    app.removeDownload('b')
    f.emit('download-progress', { id: 'b', downloaded: 2, total: 2 })
    f.emit('extract-progress', { id: 'b', current_file: 'x', percentage: 3 })
    f.drawFrame()
    expect(app.getDownload('b')).toBeNull()
    app.handleInstallStarted('b')
    f.emit('download-progress', { id: 'b', downloaded: 1, total: 4 })
    f.drawFrame()
    expect(app.getDownload('b')?.percentage).toBe(25)
  })
})

describe('drawing progress', () => {
  it('a burst of events reaches the cards as one change per frame, with the latest state of each', async () => {
    const f = fakeServices({
      getActiveDownloads: async () => [{ id: 'a', status: 'Downloading', downloaded: 0, total: 8, percentage: 0 }],
    })
    const app = useInstallerApp(f.services)
    await app.mount()
    const changes: number[] = []
    watch(app.downloads, (map) => void changes.push(map.size), { flush: 'sync' })
    for (let n = 1; n <= 1000; n++) {
      f.emit('download-progress', { id: 'a', downloaded: n, total: 1000 })
      f.emit('download-progress', { id: 'b', downloaded: n, total: 2000 })
    }
    f.emit('extract-progress', { id: 'b', current_file: 'x', percentage: 7 })
    expect(changes).toEqual([])
    expect(f.frames.length).toBe(1)
    f.drawFrame()
    expect(changes).toEqual([2])
    expect(app.getDownload('a')).toEqual({
      id: 'a',
      status: 'Downloading',
      downloaded: 1000,
      total: 1000,
      percentage: 100,
    })
    expect(app.getDownload('b')).toEqual({
      id: 'b',
      status: 'Extracting',
      downloaded: 1000,
      total: 2000,
      percentage: 7,
    })
    // A quiet frame draws nothing; the next event asks for the next frame.
    f.drawFrame()
    expect(changes).toEqual([2])
    f.emit('download-progress', { id: 'a', downloaded: 1, total: 2 })
    expect(f.frames.length).toBe(1)
  })

  it('a card ended before its frame is drawn stays gone, and the others keep their progress', async () => {
    const f = fakeServices()
    const app = useInstallerApp(f.services)
    await app.mount()
    f.emit('download-progress', { id: 'a', downloaded: 1, total: 2 })
    f.emit('download-progress', { id: 'b', downloaded: 1, total: 4 })
    app.removeDownload('b')
    f.drawFrame()
    expect(app.getDownload('b')).toBeNull()
    expect(app.getDownload('a')?.percentage).toBe(50)
  })
})

describe('update', () => {
  it('a failed install shows the message box, then offers the update again and checks anew', async () => {
    const handle = { version: '2.0.0', body: '', downloadAndInstall: vi.fn(() => Promise.reject('signature invalide')) }
    const checks = vi.fn(async () => handle as any)
    const messages: unknown[][] = []
    const f = fakeServices({ checkUpdate: checks, message: async (...args) => void messages.push(args) })
    const app = useInstallerApp(f.services)
    await app.mount()
    await flush()
    expect(app.update.value).toBe(handle)
    const run = app.installUpdate()
    expect(app.updating.value).toBe(true)
    await run
    await flush()
    expect(app.updating.value).toBe(false)
    expect(messages).toEqual([['Échec de la mise à jour : signature invalide', { title: 'Erreur', kind: 'error' }]])
    expect(errors).toContainEqual(['Erreur mise à jour:', 'signature invalide'])
    expect(checks).toHaveBeenCalledTimes(2)
  })

  it('a successful install relaunches; the close button exits with 0', async () => {
    const relaunch = vi.fn(async () => {})
    const exit = vi.fn(async () => {})
    const handle = { version: '2.0.0', downloadAndInstall: vi.fn(async () => {}) }
    const f = fakeServices({ checkUpdate: async () => handle as any, relaunch, exit })
    const app = useInstallerApp(f.services)
    await app.mount()
    await flush()
    await app.installUpdate()
    expect(relaunch).toHaveBeenCalledOnce()
    await app.quitApp()
    expect(exit).toHaveBeenCalledWith(0)
  })

  it('a failed check keeps the offered update', async () => {
    const f = fakeServices({ checkUpdate: () => Promise.reject('réseau') })
    const app = useInstallerApp(f.services)
    await app.mount()
    await flush()
    expect(app.update.value).toBeNull()
    expect(errors).toContainEqual(['Erreur lors de la vérification des mises à jour:', 'réseau'])
  })
})

describe('card entrance', () => {
  it('plays once: the first search ends it for good, so a found card never waits transparent', async () => {
    const f = fakeServices()
    const app = useInstallerApp(f.services)
    await app.mount()
    expect(app.entering.value).toBe(true)
    app.search.value = 'b'
    expect(app.entering.value).toBe(false)
    app.search.value = ''
    expect(app.entering.value).toBe(false)
    expect(app.visibleCount.value).toBe(2)
  })
})
