import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The opener's chunk keeps the name its shell module has always had in the
// program's file table ("index-{hash}.js", the small one).
const CHUNK_NAMES: Readonly<Record<string, string>> = { opener: 'index' };

// Markup templates keep their source indentation; in HTML a line break and
// its indent mean one space, so the build folds them and the script stays small.
const foldTemplateWhitespace: Plugin = {
  name: 'kite-fold-template-whitespace',
  apply: 'build',
  renderChunk: (code) => ({ code: code.replace(/\n\s+/g, ' '), map: null }),
};

export default defineConfig({
  base: '/',
  plugins: [foldTemplateWhitespace],
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  preview: { host: '127.0.0.1', port: 4173 },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        chunkFileNames: (chunk) => `assets/${CHUNK_NAMES[chunk.name] ?? chunk.name}-[hash].js`,
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
