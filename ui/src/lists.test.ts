import { describe, expect, it } from 'vitest';
import { CATALOGUE, PAGE_ORDER, findEntry } from './catalogue';
import {
  BOOST_IDS,
  NAV_GROUPS,
  PAGE_ICONS,
  appliedToggles,
  boostToApply,
  optimisationPercent,
  pageGroups,
  recommendedToApply,
  syncedApplied,
} from './lists';
import { ICONS } from './icons';
import { TOGGLES } from './catalogue';

describe('navigation', () => {
  it('lists the thirteen pages in three groups, in sidebar order', () => {
    expect(NAV_GROUPS.map((g) => [g.heading, g.items.map((i) => i.key).join(' ')])).toEqual([
      ['Main', 'dashboard performance rendering gpu network input'],
      ['Advanced', 'memory audio background privacy extreme profiles'],
      ['System', 'settings'],
    ]);
  });

  it('uses only icons that are drawn, and page heads show their sidebar icon', () => {
    const items = NAV_GROUPS.flatMap((g) => g.items);
    for (const item of items) expect(Object.keys(ICONS)).toContain(item.icon);
    for (const key of PAGE_ORDER) {
      expect(PAGE_ICONS[key]).toBe(items.find((i) => i.key === key)?.icon);
    }
  });
});

describe('page groups', () => {
  it('keeps headings in order of first appearance and entries in list order', () => {
    for (const key of PAGE_ORDER) {
      const groups = pageGroups(key);
      const firstSeen = [...new Set(CATALOGUE[key].tweaks.map((e) => e.group))];
      expect(groups.map((g) => g.name)).toEqual(firstSeen);
      expect(groups.flatMap((g) => g.entries).length).toBe(CATALOGUE[key].tweaks.length);
      for (const g of groups) {
        const inList = CATALOGUE[key].tweaks.filter((e) => e.group === g.name);
        expect(g.entries).toEqual(inList);
      }
    }
  });

  it('gathers the non-adjacent entries of a Privacy group under one heading', () => {
    const tweaks = CATALOGUE.privacy.tweaks;
    const runs = tweaks.filter((e, i) => i === 0 || tweaks[i - 1]?.group !== e.group).length;
    const groups = pageGroups('privacy');
    expect(runs).toBeGreaterThan(groups.length);
    expect(new Set(groups.map((g) => g.name)).size).toBe(groups.length);
  });
});

describe('recommended selection', () => {
  it('takes 21 of the 23 Performance toggles, leaving out Varies and Fix', () => {
    const taken = recommendedToApply('performance', new Set());
    expect(taken).toHaveLength(21);
    expect(taken.map((e) => e.id)).not.toContain('fso_off');
    expect(taken.map((e) => e.id)).not.toContain('fast_startup_off');
    expect(taken.some((e) => e.id === 'visual_effects' && e.reboot)).toBe(true);
  });

  it('takes every Network toggle, Cloudflare before Google', () => {
    const ids = recommendedToApply('network', new Set()).map((e) => e.id);
    expect(ids).toHaveLength(11);
    expect(ids.indexOf('cloudflare_dns')).toBeLessThan(ids.indexOf('google_dns'));
  });

  it('never takes danger entries, actions, or entries already on', () => {
    for (const key of PAGE_ORDER) {
      const on = new Set([CATALOGUE[key].tweaks[0]?.id ?? '']);
      for (const e of recommendedToApply(key, on)) {
        expect(e.kind).toBe('toggle');
        expect(e.danger).toBeFalsy();
        expect(['Varies', 'Fix']).not.toContain(e.impact);
        expect(on.has(e.id)).toBe(false);
      }
    }
  });
});

describe('boost list', () => {
  it('holds seventeen toggles with six admin and three game flags and no restart or danger', () => {
    const entries = BOOST_IDS.map((id) => findEntry(id));
    expect(entries.every((e) => e?.kind === 'toggle')).toBe(true);
    expect(entries.filter((e) => e?.admin).map((e) => e?.id)).toEqual([
      'gpu_priority_games',
      'delivery_optimization_off',
      'disable_telemetry',
      'nagle_off',
      'timer_resolution',
      'disable_memory_compression',
    ]);
    expect(entries.filter((e) => e?.fortnite).map((e) => e?.id)).toEqual(['fn_competitive', 'fn_no_motion_blur', 'fn_vsync_off']);
    expect(entries.some((e) => e?.reboot || e?.danger)).toBe(false);
  });

  it('takes only the boost toggles not yet on, in list order', () => {
    expect(boostToApply(new Set(['game_mode', 'nagle_off'])).map((e) => e.id)).toEqual(
      BOOST_IDS.filter((id) => id !== 'game_mode' && id !== 'nagle_off'),
    );
    expect(boostToApply(new Set(BOOST_IDS))).toEqual([]);
  });
});

describe('applied set', () => {
  it('syncs from the back end list, dropping actions and unknown ids, in its order', () => {
    const synced = syncedApplied(['nagle_off', 'restore_point', 'flush_dns', 'no_such', 7, 'game_mode']);
    expect([...(synced ?? [])]).toEqual(['nagle_off', 'game_mode']);
    expect(syncedApplied(null)).toBeUndefined();
    expect(syncedApplied({ 0: 'game_mode' })).toBeUndefined();
  });

  it('rounds the share of toggles that are on', () => {
    const all = TOGGLES.map((e) => e.id);
    expect(optimisationPercent(new Set())).toBe(0);
    expect(optimisationPercent(new Set(all.slice(0, 1)))).toBe(1);
    expect(optimisationPercent(new Set(all))).toBe(100);
    expect(optimisationPercent(new Set(['restore_point', 'nonsense']))).toBe(0);
  });

  it('walks applied toggles in catalogue order, not insertion order', () => {
    const ids = appliedToggles(new Set(['disable_memory_compression', 'high_perf_plan', 'flush_dns'])).map((e) => e.id);
    expect(ids).toEqual(['high_perf_plan', 'disable_memory_compression']);
  });
});
