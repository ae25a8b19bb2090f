import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'

export default defineConfig({
  plugins: [vue(), tailwindcss()],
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
