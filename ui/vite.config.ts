import { defineConfig } from 'vitest/config';
import { plainLazyImportsPlugin } from './scripts/plain-lazy-imports.ts';
import { squeezeMarkupPlugin } from './scripts/squeeze-markup.ts';
import { programVersion } from './scripts/version.ts';

// The opener's chunk keeps the name its shell module has always had in the
// program's file table ("index-{hash}.js", the small one).
const CHUNK_NAMES: Readonly<Record<string, string>> = { opener: 'index' };

export default defineConfig({
  base: '/',
  plugins: [squeezeMarkupPlugin(), plainLazyImportsPlugin()],
  define: { __KITE_VERSION__: JSON.stringify(programVersion()) },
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
