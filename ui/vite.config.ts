import { defineConfig } from 'vitest/config';

// The native build embeds dist/ as it stands: one page, one script, one style sheet.
export default defineConfig(({ mode }) => ({
  base: './',
  publicDir: false,
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  // Imports from ../tests/ui resolve from ui/node_modules, one copy of each.
  resolve: { dedupe: ['preact', '@testing-library/preact'] },
  server: {
    port: 1420,
    strictPort: true,
    // The page tests live in ../tests/ui; only the test runner may read outside ui/.
    fs: mode === 'test' ? { allow: ['..'] } : undefined,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    assetsInlineLimit: 100_000,
    cssCodeSplit: false,
  },
  test: {
    environment: 'jsdom',
    dir: '..',
    include: ['tests/ui/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
}));
