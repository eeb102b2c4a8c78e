import type { App } from '../app';
import { CATALOGUE, PAGE_ORDER, type Entry, type PageKey } from '../catalogue';
import { html, render } from '../html';
import { icon } from '../icons';
import { pageHead, sectionTitle } from '../view';
import { card, wireCards } from './tweaks';

export interface Hit {
  readonly entry: Entry;
  readonly page: PageKey;
}

const EVERY: readonly Hit[] = PAGE_ORDER.flatMap((page) => CATALOGUE[page].tweaks.map((entry) => ({ entry, page })));

const fold = (text: string): string => text.toLowerCase().replace(/[’']/g, '');

/** Entries whose title and description hold every word of the query; title matches first, each in catalogue order. */
export function searchEntries(query: string): Hit[] {
  const words = fold(query).split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  const has = (text: string): boolean => words.every((w) => text.includes(w));
  const found = EVERY.filter(({ entry }) => has(fold(`${entry.title} ${entry.desc}`)));
  return [...found.filter(({ entry }) => has(fold(entry.title))), ...found.filter(({ entry }) => !has(fold(entry.title)))];
}

export function drawSearch(app: App, content: HTMLElement): void {
  const { state } = app;
  const hits = searchEntries(state.query);
  const n = hits.length;
  render(
    content,
    html`${pageHead('Search', 'search', state.elevated)}
    <div class="page-body">
      ${sectionTitle(`${n === 0 ? 'No tweaks match' : n === 1 ? '1 tweak matches' : `${n} tweaks match`} "${state.query.trim()}"`)}
      ${n === 0
        ? html`<div class="empty">${icon('search', 28)}<p>Try another word, such as a setting's name or what it helps with.</p></div>`
        : html`<div class="cards">${hits.map((hit) => card(hit.entry, state, CATALOGUE[hit.page].title))}</div>`}
    </div>`,
  );
  wireCards(app, 'search', content);
}
