import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

export default defineConfig({
  // Every component is written with <script setup>: the framework's Options API support is left
  // out, so the page's script is smaller to parse before its first call.
  plugins: [vue({ features: { optionsAPI: false } }), tailwindcss()],
  // The page is served from the program's own origin root.
  base: '/',
  // The build writes into its own build tree's folder (--outDir), emptied first.
  build: {
    emptyOutDir: true,
    // Exactly one script and one style sheet: nothing is inlined as a data URL.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    environment: 'node',
  },
})
