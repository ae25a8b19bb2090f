import { fetch as bridgeFetch } from '@/bridge/http'
import { catalogueBaseUrl, pcloudApiHost } from '@/settings'

export interface Game {
  uuid: string
  name: string
  imageUrl: string
  downloadUrl: string
  isPCloudGame: boolean
}

export type HttpGet = (url: string) => Promise<Response>

export interface CatalogueOptions {
  get?: HttpGet
  baseUrl?: string
  pcloudHost?: string
  fallbackDelayMs?: number
}

export function buildFallbackGames(pcloudHost: string = pcloudApiHost): Game[] {
  return [
    {
      uuid: '596ab88c-9cae-4757-99e0-95ceb84a7ef3',
      name: 'Test Game',
      imageUrl: 'https://i.imgur.com/8n2fQkD.png',
      downloadUrl: `https://${pcloudHost}/getpublinkdownload?fileid=58213647901&code=XZk3Q7ZpTq9Vd2LwRb8YhN4sJc6MfGa1E0u&linkpassword=&forcedownload=1`,
      isPCloudGame: true,
    },
    {
      uuid: '12345678-1234-1234-1234-1234567890ab',
      name: 'SuperTuxKart',
      imageUrl:
        'https://images.weserv.nl/?url=https://www.phoronix.net/image.php?id=supertuxkart-14&image=supertuxkart_14_1_lrg',
      downloadUrl: 'https://github.com/supertuxkart/stk-code/releases/download/1.4/SuperTuxKart-1.4-win.zip',
      isPCloudGame: false,
    },
  ]
}

export const fallbackGames: readonly Game[] = buildFallbackGames()

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

function isText(value: unknown): value is string {
  return typeof value === 'string'
}

function toGame(element: unknown, pcloudHost: string): Game {
  if (element === null || typeof element !== 'object' || Array.isArray(element)) {
    throw new TypeError('catalogue element is not an object')
  }
  const record = element as Record<string, unknown>
  if (!isText(record.downloadUrl)) throw new TypeError('catalogue element has no downloadUrl')
  return {
    uuid: record.uuid as string,
    // The name is shown, searched and cleaned into a folder name: whatever the service sends,
    // the page holds text, so that none of those can throw and blank the page.
    name: isText(record.name) ? record.name : String(record.name ?? ''),
    imageUrl: record.imageUrl as string,
    downloadUrl: record.downloadUrl,
    isPCloudGame: record.downloadUrl.includes(pcloudHost),
  }
}

/** The catalogue from the maker's service; on any failure, the built-in list after 500 ms. */
export async function loadCatalogue(options: CatalogueOptions = {}): Promise<Game[]> {
  const get = options.get ?? bridgeFetch
  const pcloudHost = options.pcloudHost ?? pcloudApiHost
  try {
    const response = await get(`${options.baseUrl ?? catalogueBaseUrl}/api?action=getGames`)
    if (response.ok) {
      const data: unknown = await response.json()
      if (!Array.isArray(data)) throw new TypeError('catalogue answer is not an array')
      return data.map((element) => toGame(element, pcloudHost))
    }
    console.error('API Error: ' + response.status)
  } catch (error) {
    console.error('Failed to fetch games from API:', error)
  }
  await sleep(options.fallbackDelayMs ?? 500)
  return buildFallbackGames(pcloudHost)
}

/** The direct download address of a pCloud public link, or null when it cannot be resolved. */
export async function resolvePCloudUrl(url: string, get: HttpGet = bridgeFetch): Promise<string | null> {
  try {
    const response = await get(url)
    if (!response.ok) {
      console.error('Erreur HTTP Shared File Url: ' + response.status)
      return null
    }
    const data = (await response.json()) as { hosts?: unknown; path?: unknown } | null
    const hosts = data?.hosts
    const path = data?.path
    if (Array.isArray(hosts) && hosts.length > 0 && isText(path) && path !== '') {
      return 'https://' + String(hosts[0]) + path
    }
    console.error('Erreur API pCloud: Structure de réponse invalide', data)
    return null
  } catch (error) {
    console.error('Exception pCloud:', error)
    return null
  }
}
