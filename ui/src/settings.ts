// Build settings, fixed when the page is built (cmake/settings.cmake, handed over by vite.config.ts).
export const catalogueBaseUrl: string = import.meta.env.VITE_CATALOGUE_BASE_URL.replace(/\/+$/, '')
export const pcloudApiHost: string = import.meta.env.VITE_PCLOUD_API_HOST
