import { execFileSync } from 'node:child_process'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

// The page's service addresses are build settings whose one home is cmake/settings.cmake. The
// CMake build hands its values over in the environment; a run that it does not start (Vitest, the
// dev server, a bare `vite build`) takes that file's defaults, read out by CMake itself.
function pageSettings(): Record<string, string> {
  const script = fileURLToPath(new URL('../cmake/page_settings.cmake', import.meta.url))
  const printed = execFileSync('cmake', ['-P', script], { encoding: 'utf8' })
  const settings: Record<string, string> = {}
  for (const line of printed.split('\n')) {
    const equals = line.indexOf('=')
    if (equals <= 0) continue
    const name = line.slice(0, equals)
    // An empty value in the environment leaves the default, as an unset one does.
    settings[name] = process.env[name] || line.slice(equals + 1)
  }
  return settings
}

export default defineConfig({
  // Every component is written with <script setup>: the framework's Options API support is left
  // out, so the page's script is smaller to parse before its first call.
  plugins: [vue({ features: { optionsAPI: false } }), tailwindcss()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  define: Object.fromEntries(
    Object.entries(pageSettings()).map(([name, value]) => [`import.meta.env.${name}`, JSON.stringify(value)]),
  ),
  // The page is served from the program's own origin root.
  base: '/',
  // The build writes into its own build tree's folder (--outDir), emptied first.
  build: {
    emptyOutDir: true,
    // Exactly one script and one style sheet: nothing is inlined as a data URL.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
})
