import { describe, expect, it } from 'vitest';
import { profileLine, savedDate, withoutProfileAt, withProfile } from './profiles';

const NOW = new Date('2026-03-04T05:06:07.089Z');

describe('saving profiles', () => {
  it('stores the applied set in its order with an ISO UTC time', () => {
    const list = withProfile([], 'Tournament', new Set(['nagle_off', 'game_mode']), NOW);
    expect(list).toEqual([{ name: 'Tournament', ids: ['nagle_off', 'game_mode'], saved: '2026-03-04T05:06:07.089Z' }]);
  });

  it('replaces a profile of the same name and moves it to the end; case counts', () => {
    const before = [
      { name: 'Tournament', ids: ['a'], saved: 'x' },
      { name: 'Streaming', ids: ['b'], saved: 'y' },
      { name: 'tournament', ids: ['c'], saved: 'z' },
    ];
    const after = withProfile(before, 'Tournament', ['d'], NOW);
    expect(after.map((p) => `${p.name}:${p.ids.join()}`)).toEqual(['Streaming:b', 'tournament:c', 'Tournament:d']);
  });

  it('deletes by position only', () => {
    const list = [
      { name: 'A', ids: [], saved: '' },
      { name: 'A', ids: ['x'], saved: '' },
    ];
    expect(withoutProfileAt(list, 0)).toEqual([{ name: 'A', ids: ['x'], saved: '' }]);
  });
});

describe('profile line', () => {
  it.each([
    [[], '0 tweaks'],
    [['a'], '1 tweak'],
    [['a', 'b'], '2 tweaks'],
  ])('counts %j as %s', (ids, lead) => {
    expect(profileLine({ name: 'P', ids, saved: NOW.toISOString() }, 'en-GB')).toBe(`${lead} · saved 4 Mar 2026`);
  });

  it('shows a dash for a missing or unreadable date', () => {
    expect(savedDate(undefined)).toBe('—');
    expect(savedDate('yesterday')).toBe('—');
  });
});
