import { describe, expect, it } from 'vitest';
import {
  markRestorePointAsked,
  readApplied,
  readProfiles,
  restorePointAsked,
  writeApplied,
  writeProfiles,
  type KeyValueStore,
} from './storage';
import { MemoryStore } from './testing';

const broken: KeyValueStore = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
};

function storeWith(key: string, value: string): MemoryStore {
  const s = new MemoryStore();
  s.setItem(key, value);
  return s;
}

describe('kite-applied', () => {
  it.each([
    ['missing', null, []],
    ['not JSON', '{oops', []],
    ['not an array', '{"0":"game_mode"}', []],
    ['mixed values', '["game_mode", 3, null, "nagle_off", "game_mode"]', ['game_mode', 'nagle_off']],
  ])('reads %s', (_name, text, ids) => {
    const store = text === null ? new MemoryStore() : storeWith('kite-applied', text);
    expect([...readApplied(store)]).toEqual(ids);
  });

  it('keeps insertion order on a round trip', () => {
    const store = new MemoryStore();
    writeApplied(store, new Set(['nagle_off', 'game_mode']));
    expect(store.getItem('kite-applied')).toBe('["nagle_off","game_mode"]');
    expect([...readApplied(store)]).toEqual(['nagle_off', 'game_mode']);
  });

  it('treats storage that throws as empty and drops writes silently', () => {
    expect(readApplied(broken).size).toBe(0);
    expect(readProfiles(broken)).toEqual([]);
    expect(restorePointAsked(broken)).toBe(false);
    expect(() => writeApplied(broken, new Set(['x']))).not.toThrow();
    expect(() => writeProfiles(broken, [])).not.toThrow();
    expect(() => markRestorePointAsked(broken)).not.toThrow();
    expect(readApplied(null).size).toBe(0);
  });
});

describe('kite-profiles', () => {
  it('drops malformed records and keeps the rest in order', () => {
    const store = storeWith(
      'kite-profiles',
      JSON.stringify([
        { name: 'A', ids: ['game_mode'], saved: '2026-01-02T03:04:05.678Z' },
        { name: 'B', ids: 'game_mode' },
        null,
        { ids: [] },
        { name: 'C', ids: [] },
      ]),
    );
    expect(readProfiles(store).map((p) => p.name)).toEqual(['A', 'C']);
    expect(readProfiles(storeWith('kite-profiles', 'nope'))).toEqual([]);
  });
});

describe('kite-rp-asked', () => {
  it('counts only the text 1 as asked', () => {
    expect(restorePointAsked(storeWith('kite-rp-asked', 'true'))).toBe(false);
    const store = new MemoryStore();
    markRestorePointAsked(store);
    expect(store.getItem('kite-rp-asked')).toBe('1');
    expect(restorePointAsked(store)).toBe(true);
  });
});
