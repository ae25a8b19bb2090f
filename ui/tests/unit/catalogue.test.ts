import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { visibleGameIds } from '@/lib/search'
import { safeName } from '@/lib/paths'
import { buildFallbackGames, loadCatalogue, resolvePCloudUrl } from '@/services/catalogue'
import type { Game } from '@/services/catalogue'
import type { FakeResponse } from './fakeHost'
import { FakeHost, serveHttp } from './fakeHost'

const BASE = 'https://games.test'
const CATALOGUE = `${BASE}/api?action=getGames`
const PCLOUD = 'api.pcloud.test'
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/

let host: FakeHost
let errors: unknown[][]
beforeEach(() => {
  host = new FakeHost().install()
  errors = []
  vi.spyOn(console, 'error').mockImplementation((...args: unknown[]) => void errors.push(args))
})
afterEach(() => {
  vi.restoreAllMocks()
  delete (globalThis as any).__VH_INTERNALS__
})

const json = (value: unknown, status = 200): FakeResponse => ({ status, body: JSON.stringify(value) })
const load = () => loadCatalogue({ baseUrl: BASE, pcloudHost: PCLOUD, fallbackDelayMs: 20 })
const element = (over: Record<string, unknown> = {}) => ({
  uuid: 'u1',
  name: 'Un',
  imageUrl: 'https://img/1.png',
  downloadUrl: 'https://cdn.test/un.tar.zst',
  extra: true,
  ...over,
})

describe('loadCatalogue', () => {
  it('maps each element in order and marks pCloud games by substring', async () => {
    serveHttp(host, {
      [CATALOGUE]: json([
        element(),
        element({ uuid: 'u2', downloadUrl: `https://${PCLOUD}/getpublinkdownload?code=x` }),
        element({ uuid: 'u3', downloadUrl: `https://mirror.test/get?via=${PCLOUD}` }),
        element({ uuid: 'u4', downloadUrl: `https://${PCLOUD.toUpperCase()}/x` }),
      ]),
    })
    const games = await load()
    expect(games.map((g) => [g.uuid, g.isPCloudGame])).toEqual([
      ['u1', false],
      ['u2', true],
      ['u3', true],
      ['u4', false],
    ])
    expect(games[0]).toEqual({
      uuid: 'u1',
      name: 'Un',
      imageUrl: 'https://img/1.png',
      downloadUrl: 'https://cdn.test/un.tar.zst',
      isPCloudGame: false,
    })
    expect(errors).toEqual([])
  })

  it('a name that is not text reads as text, so searching and installing never throw', async () => {
    const { name: _dropped, ...nameless } = element({ uuid: 'u0' })
    serveHttp(host, {
      [CATALOGUE]: json([nameless, element({ uuid: 'u1', name: null }), element({ uuid: 'u2', name: 2048 })]),
    })
    const games = await load()
    expect(games.map((g) => [g.uuid, g.name])).toEqual([
      ['u0', ''],
      ['u1', ''],
      ['u2', '2048'],
    ])
    expect(visibleGameIds(games, '20')).toEqual(['u2'])
    expect(games.map((g) => safeName(g.name))).toEqual(['', '', '2048'])
    expect(errors).toEqual([])
  })

  it('an empty array is an empty catalogue, not the fallback', async () => {
    serveHttp(host, { [CATALOGUE]: json([]) })
    expect(await load()).toEqual([])
  })

  it.each([
    ['a 404', { [CATALOGUE]: json({ error: 'no' }, 404) }, ['API Error: 404']],
    ['an object', { [CATALOGUE]: json({ games: [] }) }, ['Failed to fetch games from API:', expect.anything()]],
    [
      'text that is not JSON',
      { [CATALOGUE]: { status: 200, body: '<html>' } },
      ['Failed to fetch games from API:', expect.anything()],
    ],
    [
      'an element without downloadUrl',
      { [CATALOGUE]: json([element(), element({ downloadUrl: undefined })]) },
      ['Failed to fetch games from API:', expect.anything()],
    ],
    [
      'an element that is not an object',
      { [CATALOGUE]: json([element(), 3]) },
      ['Failed to fetch games from API:', expect.anything()],
    ],
    ['an address outside the scope', {}, ['Failed to fetch games from API:', expect.anything()]],
  ])('%s falls back to the built-in list after the delay', async (_label, routes, line) => {
    serveHttp(host, routes as any)
    const started = Date.now()
    const games = await load()
    expect(Date.now() - started).toBeGreaterThanOrEqual(15)
    expect(games).toEqual(buildFallbackGames(PCLOUD))
    expect(errors).toEqual([line])
  })
})

describe('the built-in list', () => {
  const builtIn = () => buildFallbackGames(PCLOUD)
  // A game as the service sends it: the page adds the pCloud mark itself.
  const asServed = (games: Game[]) => games.map(({ isPCloudGame: _marked, ...served }) => served)

  it("holds one game of each install road, marked by the rule that marks the service's games", async () => {
    serveHttp(host, { [CATALOGUE]: json(asServed(builtIn())) })
    expect(await load()).toEqual(builtIn())
    expect(builtIn().map((g) => g.isPCloudGame)).toEqual([true, false])
    expect(errors).toEqual([])
  })

  it('keeps its games apart: each has its own id and its own folder', () => {
    const games = builtIn()
    for (const game of games) expect(game.uuid).toMatch(UUID)
    expect(new Set(games.map((g) => g.uuid)).size).toBe(games.length)
    expect(new Set(games.map((g) => safeName(g.name))).size).toBe(games.length)
    expect(games.map((g) => safeName(g.name))).not.toContain('')
  })

  it('sends its pCloud game to the configured host as a public-link call that resolves', async () => {
    const [pcloudGame] = builtIn().filter((g) => g.isPCloudGame)
    const link = new URL(pcloudGame?.downloadUrl ?? '')
    expect([link.protocol, link.host, link.pathname]).toEqual(['https:', PCLOUD, '/getpublinkdownload'])
    expect([...link.searchParams]).toEqual([
      ['fileid', expect.stringMatching(/^\d{11}$/)],
      ['code', expect.stringMatching(/^[A-Za-z0-9]{35}$/)],
      ['linkpassword', ''],
      ['forcedownload', '1'],
    ])
    serveHttp(host, { [link.href]: json({ hosts: ['c1.pcloud.test'], path: '/dl/Test_Game.tar.zst' }) })
    expect(await resolvePCloudUrl(link.href)).toBe('https://c1.pcloud.test/dl/Test_Game.tar.zst')
  })
})

describe('resolvePCloudUrl', () => {
  const LINK = `https://${PCLOUD}/getpublinkdownload?code=abc`
  it.each([
    ['one host', json({ hosts: ['c1.pcloud.test'], path: '/dl/a.tar.zst' }), 'https://c1.pcloud.test/dl/a.tar.zst', []],
    ['two hosts: the first wins', json({ hosts: ['c1.test', 'c2.test'], path: '/p' }), 'https://c1.test/p', []],
    [
      'empty hosts',
      json({ hosts: [], path: '/p' }),
      null,
      [['Erreur API pCloud: Structure de réponse invalide', { hosts: [], path: '/p' }]],
    ],
    [
      'empty path',
      json({ hosts: ['c1'], path: '' }),
      null,
      [['Erreur API pCloud: Structure de réponse invalide', { hosts: ['c1'], path: '' }]],
    ],
    [
      'no members',
      json({ result: 7010 }),
      null,
      [['Erreur API pCloud: Structure de réponse invalide', { result: 7010 }]],
    ],
    ['a 500', json({}, 500), null, [['Erreur HTTP Shared File Url: 500']]],
    ['bad JSON', { status: 200, body: 'nope' }, null, [['Exception pCloud:', expect.anything()]]],
  ])('%s', async (_label, response, expected, lines) => {
    serveHttp(host, { [LINK]: response as FakeResponse })
    expect(await resolvePCloudUrl(LINK)).toBe(expected)
    expect(errors).toEqual(lines)
  })

  it('a refused address resolves to none', async () => {
    serveHttp(host, {})
    expect(await resolvePCloudUrl('https://elsewhere.test/x')).toBeNull()
    expect(errors).toEqual([['Exception pCloud:', expect.anything()]])
  })
})
