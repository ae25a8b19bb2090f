import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { markRaw, reactive } from 'vue'
import type { CardServices, GameCardProps } from '@/composables/useGameCard'
import { errorText, useGameCard } from '@/composables/useGameCard'
import { ArchiveClaims } from '@/lib/archiveClaims'
import type { Game } from '@/services/catalogue'
import { deferred, flush } from './deferred'
import type { Deferred } from './deferred'

const GAME: Game = {
  uuid: 'g1',
  name: 'Test Game',
  imageUrl: 'https://img/g.png',
  downloadUrl: 'https://cdn.test/files/g.tar.zst',
  isPCloudGame: false,
}
const PCLOUD_GAME: Game = {
  ...GAME,
  downloadUrl: 'https://api.pcloud.test/getpublinkdownload?code=x',
  isPCloudGame: true,
}

/** Every service call waits on a deferred the test settles. */
function fakeServices() {
  const pending: Record<string, Deferred<any>[]> = {}
  const calls: [string, ...unknown[]][] = []
  const waitFor = (name: string, ...args: unknown[]) => {
    calls.push([name, ...args])
    const d = deferred<any>()
    ;(pending[name] ??= []).push(d)
    return d.promise
  }
  const services: CardServices = {
    resolvePCloudUrl: (url) => waitFor('resolvePCloudUrl', url),
    downloadFile: (id, url, path) => waitFor('downloadFile', id, url, path),
    extractFile: (id, zipPath, destPath) => waitFor('extractFile', id, zipPath, destPath),
    cancelAction: (id) => waitFor('cancelAction', id),
    openDirectory: (path) => waitFor('openDirectory', path),
    deleteDirectory: (path) => waitFor('deleteDirectory', path),
    ask: (message, options) => waitFor('ask', message, options),
    message: (message, options) => waitFor('message', message, options),
  }
  const next = (name: string) => {
    const d = pending[name]?.shift()
    if (!d) throw new Error(`no pending ${name}; calls: ${JSON.stringify(calls)}`)
    return d
  }
  return { services, calls, next, names: () => calls.map((c) => c[0]) }
}

function setup(props: Partial<GameCardProps> = {}) {
  const fake = fakeServices()
  const events: [string, ...unknown[]][] = []
  const state = reactive<GameCardProps>({
    game: GAME,
    installPath: 'C:\\Jeux',
    isInstalled: false,
    installedPath: null,
    activeDownload: null,
    ...props,
  })
  const card = useGameCard(
    state,
    ((name: string, ...args: unknown[]) => void events.push([name, ...args])) as any,
    fake.services,
  )
  return { ...fake, events, state, card }
}

let errors: unknown[][]
let logs: unknown[][]
beforeEach(() => {
  errors = []
  logs = []
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args))
  vi.spyOn(console, 'log').mockImplementation((...args: unknown[]) => void logs.push(args))
})
afterEach(() => vi.restoreAllMocks())

describe('install', () => {
  it('downloads into the install folder, extracts into the game folder and reports success', async () => {
    const t = setup()
    const run = t.card.startInstall()
    expect(t.card.localState.value).toBe('downloading')
    expect(t.events).toEqual([['install-started', 'g1']])
    await flush()
    expect(t.calls).toEqual([['downloadFile', 'g1', GAME.downloadUrl, 'C:\\Jeux\\g.tar.zst']])
    t.next('downloadFile').resolve(null)
    await flush()
    expect(t.calls[1]).toEqual(['extractFile', 'g1', 'C:\\Jeux\\g.tar.zst', 'C:\\Jeux\\Test_Game'])
    t.next('extractFile').resolve(null)
    await run
    expect([t.card.localState.value, t.card.message.value]).toEqual(['installed', 'Terminé !'])
    expect(t.events.slice(1)).toEqual([
      ['installed', { uuid: 'g1', path: 'C:\\Jeux\\Test_Game' }],
      ['download-complete', 'g1'],
    ])
  })

  it('a pCloud game downloads from the resolved address', async () => {
    const t = setup({ game: PCLOUD_GAME, installPath: '/home/u/Jeux/' })
    const run = t.card.startInstall()
    expect(t.card.message.value).toBe('Récupération URL...')
    t.next('resolvePCloudUrl').resolve('https://c1.pcloud.test/dl/Game%20v2.tar.zst?x=1')
    await flush()
    expect(t.calls[1]).toEqual([
      'downloadFile',
      'g1',
      'https://c1.pcloud.test/dl/Game%20v2.tar.zst?x=1',
      '/home/u/Jeux/Game%20v2.tar.zst?x=1',
    ])
    t.next('downloadFile').resolve(null)
    await flush()
    t.next('extractFile').resolve(null)
    await run
    expect(t.events).toContainEqual(['installed', { uuid: 'g1', path: '/home/u/Jeux/Test_Game' }])
  })

  it.each([
    ['an unresolved link', PCLOUD_GAME, (t: any) => t.next('resolvePCloudUrl').resolve(null), 'Error: URL introuvable'],
    ['a game without address', { ...GAME, downloadUrl: '' }, () => {}, 'Error: URL introuvable'],
    [
      'a failed download',
      GAME,
      (t: any) => t.next('downloadFile').reject('Erreur HTTP: 404 Not Found'),
      'Erreur HTTP: 404 Not Found',
    ],
    [
      'a failed extraction',
      GAME,
      async (t: any) => {
        t.next('downloadFile').resolve(null)
        await flush()
        t.next('extractFile').reject("Archive invalide: l'archive est corrompue")
      },
      "Archive invalide: l'archive est corrompue",
    ],
  ])('%s shows its error text and offers a retry', async (_label, game, settle, text) => {
    const t = setup({ game })
    const run = t.card.startInstall()
    await flush()
    await settle(t)
    await run
    expect([t.card.localState.value, t.card.message.value, t.card.displayState.value]).toEqual(['error', text, 'error'])
    expect(t.events.at(-1)).toEqual(['download-complete', 'g1'])
    expect(errors).toHaveLength(1)
    expect(String(errors[0]?.[0])).toBe(text)
  })

  it('with no install folder asks for the settings and changes nothing', async () => {
    const t = setup({ installPath: '' })
    await t.card.startInstall()
    expect(t.events).toEqual([['require-settings']])
    expect([t.card.localState.value, t.card.generation.value, t.calls]).toEqual(['idle', 0, []])
  })

  it('with work already reported for the game only logs', async () => {
    const t = setup({ activeDownload: { id: 'g1', status: 'Downloading', downloaded: 1, total: 2, percentage: 50 } })
    await t.card.startInstall()
    expect(logs).toEqual([['Un téléchargement est déjà en cours pour ce jeu']])
    expect([t.events, t.calls, t.card.generation.value]).toEqual([[], [], 0])
  })
})

describe('cancel and supersede', () => {
  it('a cancel while the link resolves starts no download', async () => {
    const t = setup({ game: PCLOUD_GAME })
    const run = t.card.startInstall()
    const cancel = t.card.cancelInstall()
    expect(t.card.displayState.value).toBe('cancelling')
    t.next('cancelAction').resolve(null)
    await cancel
    t.next('resolvePCloudUrl').resolve('https://c1/x.tar.zst')
    await run
    await flush()
    expect(t.names()).toEqual(['resolvePCloudUrl', 'cancelAction'])
    expect([t.card.localState.value, t.card.message.value, t.card.cancelling.value]).toEqual(['idle', '', false])
    expect(t.events).toEqual([
      ['install-started', 'g1'],
      ['download-complete', 'g1'],
    ])
  })

  it('a cancel mid-download drops the failure text the download ends with', async () => {
    const t = setup()
    const run = t.card.startInstall()
    await flush()
    const cancel = t.card.cancelInstall()
    t.next('cancelAction').resolve(null)
    await cancel
    t.next('downloadFile').reject('Téléchargement annulé')
    await run
    expect([t.card.localState.value, t.card.message.value]).toEqual(['idle', ''])
    expect(t.names()).toEqual(['downloadFile', 'cancelAction'])
    expect(errors).toEqual([])
    expect(t.events.filter((e) => e[0] === 'download-complete')).toHaveLength(1)
  })

  it('a failed cancel still ends the cancel', async () => {
    const t = setup()
    void t.card.startInstall()
    await flush()
    const cancel = t.card.cancelInstall()
    t.next('cancelAction').reject('Aucune action en cours')
    await cancel
    expect(errors).toEqual([["Erreur lors de l'annulation:", 'Aucune action en cours']])
    expect([t.card.localState.value, t.card.cancelling.value]).toEqual(['idle', false])
    expect(t.events.at(-1)).toEqual(['download-complete', 'g1'])
  })

  it('a newer start supersedes the older install', async () => {
    const t = setup({ game: PCLOUD_GAME })
    const first = t.card.startInstall()
    const second = t.card.startInstall()
    expect(t.card.generation.value).toBe(2)
    // The older link answers late, after the newer one: it must not download.
    t.next('resolvePCloudUrl').resolve('https://old/old.tar.zst')
    await first
    t.next('resolvePCloudUrl').resolve('https://new/new.tar.zst')
    await flush()
    expect(t.calls.filter((c) => c[0] === 'downloadFile')).toEqual([
      ['downloadFile', 'g1', 'https://new/new.tar.zst', 'C:\\Jeux\\new.tar.zst'],
    ])
    t.next('downloadFile').resolve(null)
    await flush()
    t.next('extractFile').resolve(null)
    await second
    expect(t.card.localState.value).toBe('installed')
  })

  it('an older install failing after a newer start changes nothing', async () => {
    const t = setup()
    const first = t.card.startInstall()
    await flush()
    const second = t.card.startInstall()
    await flush()
    t.next('downloadFile').reject('Un téléchargement est déjà en cours')
    await first
    expect([t.card.localState.value, t.card.message.value]).toEqual(['downloading', 'Récupération URL...'])
    expect(errors).toEqual([])
    t.next('downloadFile').resolve(null)
    await flush()
    t.next('extractFile').resolve(null)
    await second
    expect(t.card.localState.value).toBe('installed')
  })
})

describe('display state', () => {
  it.each([
    [{ isInstalled: true, activeDownload: { status: 'Downloading' } }, 'installed'],
    [{ activeDownload: { status: 'Downloading' } }, 'downloading'],
    [{ activeDownload: { status: 'Extracting' } }, 'extracting'],
    [{}, 'idle'],
  ])('%j -> %s', (props, expected) => {
    const t = setup(props as any)
    expect(t.card.displayState.value).toBe(expected)
  })
})

describe('open and uninstall', () => {
  it.each([
    ['a confirmed uninstall deletes the folder', '/J/G', [true, 'ok'], ['ask', 'deleteDirectory'], []],
    [
      'a failed deletion is shown and still forgets the game',
      '/J/G',
      [true, 'fail'],
      ['ask', 'deleteDirectory', 'message'],
      [['Erreur suppression dossier:', 'Accès refusé (os error 13)']],
    ],
    ['no recorded folder deletes nothing', '', [true], ['ask'], []],
  ])('%s', async (_label, installedPath, answers, names, lines) => {
    const t = setup({ isInstalled: true, installedPath })
    const run = t.card.uninstallGame()
    expect(t.calls[0]).toEqual([
      'ask',
      'Voulez-vous vraiment désinstaller Test Game ?\nCela supprimera le dossier du jeu.',
      { title: 'Désinstallation', kind: 'warning' },
    ])
    t.next('ask').resolve(answers[0])
    await flush()
    if (answers[1] === 'ok') t.next('deleteDirectory').resolve(null)
    if (answers[1] === 'fail') {
      t.next('deleteDirectory').reject('Accès refusé (os error 13)')
      await flush()
      expect(t.calls.at(-1)).toEqual([
        'message',
        'Erreur lors de la suppression: Accès refusé (os error 13)',
        { title: 'Erreur', kind: 'error' },
      ])
      expect(t.events).toEqual([])
      t.next('message').resolve(null)
    }
    await run
    expect(t.names()).toEqual(names)
    expect(errors).toEqual(lines)
    expect(t.events).toEqual([['uninstall', 'g1']])
    expect(t.card.localState.value).toBe('idle')
  })

  it('a refused confirmation does nothing', async () => {
    const t = setup({ isInstalled: true, installedPath: '/J/G' })
    const run = t.card.uninstallGame()
    t.next('ask').resolve(false)
    await run
    expect([t.names(), t.events]).toEqual([['ask'], []])
  })

  it('open reports a failure in a message box; no folder does nothing', async () => {
    const t = setup({ isInstalled: true, installedPath: '/J/G' })
    const run = t.card.openFolder()
    t.next('openDirectory').reject('No such file or directory (os error 2)')
    await flush()
    t.next('message').resolve(null)
    await run
    expect(t.calls.at(-1)).toEqual([
      'message',
      "Impossible d'ouvrir le dossier : No such file or directory (os error 2)",
      { title: 'Erreur', kind: 'error' },
    ])
    expect(errors).toEqual([['Erreur ouverture dossier:', 'No such file or directory (os error 2)']])
    const none = setup({ isInstalled: true, installedPath: '' })
    await none.card.openFolder()
    expect(none.calls).toEqual([])
  })
})

describe('the text a failure is shown as', () => {
  const circular: Record<string, unknown> = { a: 1 }
  circular.self = circular
  const throwingToJSON = {
    toJSON: () => {
      throw new Error('no')
    },
    toString: () => 'valeur illisible',
  }

  it.each([
    ['a back-end error text', 'Erreur HTTP: 404 Not Found', 'Erreur HTTP: 404 Not Found'],
    ["the page's own error", new Error('URL introuvable'), 'Error: URL introuvable'],
    ['an error of another kind', new TypeError('x is not a function'), 'TypeError: x is not a function'],
    [
      'an error value the host sent as an object',
      { code: 13, message: 'Accès refusé' },
      '{"code":13,"message":"Accès refusé"}',
    ],
    ['a list', ['a', 1, null], '["a",1,null]'],
    ['an object that writes itself as JSON', new Date(0), '"1970-01-01T00:00:00.000Z"'],
    ['an object that refers to itself', circular, '[object Object]'],
    ['an object JSON cannot write', { size: 10n }, '[object Object]'],
    ['an object whose JSON form throws', throwingToJSON, 'valeur illisible'],
    ['null', null, 'null'],
    ['nothing', undefined, 'undefined'],
    ['a number', 404, '404'],
  ])('%s', (_label, error, text) => {
    expect(errorText(error)).toBe(text)
  })

  it('an object error reaches the card and the message box as its JSON text', async () => {
    const install = setup()
    const run = install.card.startInstall()
    await flush()
    install.next('downloadFile').reject({ code: 28, message: 'délai dépassé' })
    await run
    expect([install.card.localState.value, install.card.message.value]).toEqual([
      'error',
      '{"code":28,"message":"délai dépassé"}',
    ])

    const open = setup({ isInstalled: true, installedPath: '/J/G' })
    const opening = open.card.openFolder()
    open.next('openDirectory').reject({ os_error: 2 })
    await flush()
    open.next('message').resolve(null)
    await opening
    expect(open.calls.at(-1)?.[1]).toBe('Impossible d\'ouvrir le dossier : {"os_error":2}')
  })
})

describe('own folders', () => {
  it.each([
    ['a name that cleans to nothing', { ...GAME, name: '' }, [], '/J/g1'],
    ['a name whose folder another game holds', GAME, ['/J/Test_Game'], '/J/Test_Game_g1'],
  ])('%s', async (_label, game, others, folder) => {
    const t = setup({ game, installPath: '/J', otherInstalledPaths: others })
    const run = t.card.startInstall()
    await flush()
    t.next('downloadFile').resolve(null)
    await flush()
    expect(t.calls[1]?.[3]).toBe(folder)
    t.next('extractFile').resolve(null)
    await run
  })
})

describe('archive paths of installs running at the same time', () => {
  // Both addresses end in g.tar.zst: one shared archive would let the second download truncate
  // the file the first is still writing or extracting.
  const OTHER: Game = { ...GAME, uuid: 'g2', name: 'Other', downloadUrl: 'https://mirror.test/x/g.tar.zst' }

  function twoCards(): [ReturnType<typeof setup>, ReturnType<typeof setup>] {
    const archiveClaims = markRaw(new ArchiveClaims())
    return [setup({ archiveClaims }), setup({ game: OTHER, archiveClaims })]
  }
  const downloadPath = (t: ReturnType<typeof setup>) => t.calls.filter((c) => c[0] === 'downloadFile').at(-1)?.[3]

  it('a lone install keeps the plain path; a second one with the same file name gets its own', async () => {
    const [a, b] = twoCards()
    const runA = a.card.startInstall()
    const runB = b.card.startInstall()
    await flush()
    expect([downloadPath(a), downloadPath(b)]).toEqual(['C:\\Jeux\\g.tar.zst', 'C:\\Jeux\\g2-g.tar.zst'])
    a.next('downloadFile').resolve(null)
    b.next('downloadFile').resolve(null)
    await flush()
    // Each extraction reads the archive its own download wrote.
    expect(a.calls.at(-1)?.[2]).toBe('C:\\Jeux\\g.tar.zst')
    expect(b.calls.at(-1)?.[2]).toBe('C:\\Jeux\\g2-g.tar.zst')
    a.next('extractFile').resolve(null)
    b.next('extractFile').resolve(null)
    await Promise.all([runA, runB])
  })

  it('two resolved links with the same file name get two paths', async () => {
    const archiveClaims = markRaw(new ArchiveClaims())
    const a = setup({ game: PCLOUD_GAME, archiveClaims })
    const b = setup({ game: { ...PCLOUD_GAME, uuid: 'g2' }, archiveClaims })
    void a.card.startInstall()
    void b.card.startInstall()
    a.next('resolvePCloudUrl').resolve('https://p1.test/dl/Jeu.tar.zst')
    b.next('resolvePCloudUrl').resolve('https://p2.test/dl/Jeu.tar.zst')
    await flush()
    expect([downloadPath(a), downloadPath(b)]).toEqual(['C:\\Jeux\\Jeu.tar.zst', 'C:\\Jeux\\g2-Jeu.tar.zst'])
  })

  it.each([
    [
      'success',
      async (t: ReturnType<typeof setup>) => {
        t.next('downloadFile').resolve(null)
        await flush()
        t.next('extractFile').resolve(null)
      },
    ],
    ['a failed download', async (t: ReturnType<typeof setup>) => t.next('downloadFile').reject('HTTP 404')],
    [
      'a failed extraction',
      async (t: ReturnType<typeof setup>) => {
        t.next('downloadFile').resolve(null)
        await flush()
        t.next('extractFile').reject('archive illisible')
      },
    ],
  ])('after %s of the first install, a new install gets the plain path again', async (_label, end) => {
    const [a, b] = twoCards()
    const runA = a.card.startInstall()
    await flush()
    await end(a)
    await runA
    void b.card.startInstall()
    await flush()
    expect(downloadPath(b)).toBe('C:\\Jeux\\g.tar.zst')
  })

  it('a cancelled install frees its path once the back end has stopped using the file', async () => {
    const [a, b] = twoCards()
    const runA = a.card.startInstall()
    await flush()
    const cancel = a.card.cancelInstall()
    a.next('cancelAction').resolve(null)
    await cancel
    // The cancelled task may still be writing until its download answers.
    const runB = b.card.startInstall()
    await flush()
    expect(downloadPath(b)).toBe('C:\\Jeux\\g2-g.tar.zst')
    a.next('downloadFile').reject('Téléchargement annulé')
    await runA
    b.next('downloadFile').reject('HTTP 500')
    await runB
    void b.card.startInstall()
    await flush()
    expect(downloadPath(b)).toBe('C:\\Jeux\\g.tar.zst')
  })
})
