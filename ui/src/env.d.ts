/// <reference types="vite/client" />
declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, unknown>
  export default component
}

// The build settings vite.config.ts hands to the page.
interface ImportMetaEnv {
  readonly VITE_CATALOGUE_BASE_URL: string
  readonly VITE_PCLOUD_API_HOST: string
}
