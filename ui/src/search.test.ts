import { describe, expect, it } from 'vitest';
import { ALL_ENTRIES, CATALOGUE } from './catalogue';
import { searchEntries } from './pages/search';

describe('searchEntries', () => {
  it('finds each entry by its own title, on its own page', () => {
    for (const entry of ALL_ENTRIES) {
      const hit = searchEntries(entry.title.toUpperCase()).find((h) => h.entry === entry);
      expect(hit, entry.title).toBeDefined();
      expect(CATALOGUE[hit!.page].tweaks).toContain(entry);
    }
  });

  it.each([
    ['nagle', "Disable Nagle's algorithm"],
    ['  Nagle’s  ', "Disable Nagle's algorithm"],
    ['shader cache', undefined],
    ['event logs', 'Clear Windows event logs'],
  ])('puts a title match for %j first', (query, first) => {
    const hits = searchEntries(query);
    if (first) expect(hits[0]?.entry.title).toBe(first);
    expect(hits.length).toBeGreaterThan(0);
    // Every word must be found, in the title or the description.
    for (const { entry } of hits) {
      for (const word of query.toLowerCase().replace(/[’']/g, '').split(/\s+/).filter(Boolean)) {
        expect(`${entry.title} ${entry.desc}`.toLowerCase().replace(/[’']/g, '')).toContain(word);
      }
    }
  });

  it('matches titles before descriptions and finds nothing for blanks or unknown words', () => {
    const hits = searchEntries('latency');
    const inTitle = hits.map((h) => h.entry.title.toLowerCase().includes('latency'));
    expect(inTitle).toEqual([...inTitle].sort((a, b) => Number(b) - Number(a)));
    expect(inTitle).toContain(false);
    expect(searchEntries('   ')).toEqual([]);
    expect(searchEntries('qwertyuiop')).toEqual([]);
  });
});
