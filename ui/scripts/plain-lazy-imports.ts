// The page's only lazy imports are the desktop shell's three modules, which bring no style sheet
// and no chunk of their own to fetch first. The bundler's loader for lazy imports (preloading
// what a chunk needs, reporting a failed preload) then has nothing to do, so it is replaced by a
// plain call. Should a lazy chunk ever come to need something fetched first, the build stops
// here rather than ship a chunk without it.
import type { Plugin } from 'vite';

const HELPER = '\0vite/preload-helper.js';

export function plainLazyImportsPlugin(): Plugin {
  return {
    name: 'kite-plain-lazy-imports',
    enforce: 'pre',
    resolveId: (id) => (id === HELPER ? id : null),
    load: (id) => (id === HELPER ? 'export const __vitePreload = (load) => load();' : null),
    // Read once the bundler has written each lazy import's list of files to fetch first.
    writeBundle(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type === 'chunk' && file.code.includes('__vite__mapDeps')) {
          this.error(`${file.fileName}: a lazy import needs files fetched first; the plain loader cannot do that`);
        }
      }
    },
  };
}
