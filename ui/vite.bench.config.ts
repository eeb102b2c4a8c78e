import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import { programVersion } from './scripts/version.ts';

// The benchmark build of the page: bench/index.html with the page's own client, into
// dist-bench, which the round-trip benchmark's host embeds instead of the product's page, and
// bench/bare.html, the bare window's page with the same timing.
export default defineConfig({
  root: fileURLToPath(new URL('./bench', import.meta.url)),
  base: '/',
  define: { __KITE_VERSION__: JSON.stringify(programVersion()) },
  logLevel: 'warn',
  build: {
    outDir: fileURLToPath(new URL('./dist-bench', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./bench/index.html', import.meta.url)),
        bare: fileURLToPath(new URL('./bench/bare.html', import.meta.url)),
      },
    },
  },
});
