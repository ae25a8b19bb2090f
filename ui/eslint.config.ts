import { globalIgnores } from 'eslint/config'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import pluginVue from 'eslint-plugin-vue'
import skipFormatting from '@vue/eslint-config-prettier/skip-formatting'

// Prettier owns the layout (skipFormatting turns ESLint's layout rules off); ESLint the rest.
export default defineConfigWithVueTs(
  {
    name: 'app/files-to-lint',
    files: ['**/*.{ts,mts,tsx,vue}'],
  },

  globalIgnores(['**/dist/**', '**/coverage/**', 'test-results/**']),

  pluginVue.configs['flat/essential'],
  vueTsConfigs.recommended,
  {
    name: 'app/unused',
    // A leading underscore names what is dropped on purpose (a field left out of a copy).
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    name: 'app/tests',
    files: ['tests/**'],
    // The fakes stand in for the host, which answers untyped JSON.
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
  skipFormatting,
)
