// Build settings, fixed when the page is built (VITE_CATALOGUE_BASE_URL, VITE_PCLOUD_API_HOST).
const env = import.meta.env as Record<string, string | undefined>

export const catalogueBaseUrl: string = (env.VITE_CATALOGUE_BASE_URL || 'https://varnholt.kestrune.com').replace(
  /\/+$/,
  '',
)
export const pcloudApiHost: string = env.VITE_PCLOUD_API_HOST || 'eapi.pcloud.com'
