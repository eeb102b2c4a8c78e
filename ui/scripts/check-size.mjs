// Checks the built page against its budget and its file set: the whole of
// ui/dist under 400 KB, every script and style sheet under 84 KB together, the 20
// Sora files and nothing fetched from elsewhere.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const dist = new URL('../dist/', import.meta.url).pathname;
const TOTAL_LIMIT = 400_000;
const CODE_LIMIT = 84_000;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const all = files(dist).map((path) => ({ path: '/' + relative(dist, path), size: statSync(path).size }));
const size = (p) => all.find((f) => f.path === p)?.size ?? NaN;
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const problems = [];

const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
if (scripts.some(([, attrs, body]) => !/\bsrc=/.test(attrs) || body.trim() !== '')) problems.push('index.html has an inline script');
const entry = scripts.map(([, attrs]) => /src="([^"]+)"/.exec(attrs)?.[1]).find(Boolean);
const sheet = /<link rel="stylesheet"[^>]*href="([^"]+)"/.exec(html)?.[1];
if (!entry || !sheet) problems.push('index.html names no script module or no style sheet');

const css = sheet ? readFileSync(join(dist, sheet), 'utf8') : '';
if (/https?:\/\//.test(html + css)) problems.push('a remote address in index.html or the style sheet');

const fonts = all.filter((f) => /\.(woff2?|ttf|otf)$/.test(f.path));
const sora = /^\/assets\/sora-(latin|latin-ext)-(400|500|600|700|800)-normal-[\w-]+\.(woff2|woff)$/;
if (fonts.length !== 20 || !fonts.every((f) => sora.test(f.path))) {
  problems.push(`expected the 20 Sora files, found: ${fonts.map((f) => f.path).join(', ')}`);
}
if (!all.some((f) => /^\/assets\/window-[\w-]+\.js$/.test(f.path))) problems.push('no window chunk');

const total = all.reduce((sum, f) => sum + f.size, 0);
// Every script and style file counts, the chunks loaded later too, as the bench counts them.
const code = all.filter((f) => /\.(js|css)$/.test(f.path)).reduce((sum, f) => sum + f.size, 0);
if (!(total < TOTAL_LIMIT)) problems.push(`dist is ${total} bytes, over ${TOTAL_LIMIT}`);
if (!(code < CODE_LIMIT)) problems.push(`script and style sheet are ${code} bytes, over ${CODE_LIMIT}`);

console.log(
  `ui/dist: ${all.length} files, ${total} bytes (fonts ${fonts.reduce((s, f) => s + f.size, 0)}); ` +
    `script ${size(entry)} + style sheet ${size(sheet)} + later chunks ${code - size(entry) - size(sheet)} = ${code} bytes`,
);
if (problems.length) {
  for (const p of problems) console.error(`size check: ${p}`);
  process.exit(1);
}
