import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { ALL_ENTRIES, CATALOGUE, PAGE_ORDER, TOGGLES, findEntry, type Entry, type PageKey } from './catalogue';

const FLAGS = ['admin', 'reboot', 'fortnite', 'danger'] as const;
const FIELDS = new Set(['id', 'kind', 'group', 'title', 'impact', 'desc', ...FLAGS]);
const IMPACTS = new Set(['High', 'Medium', 'Low', 'Varies', 'Fix', 'QoL', 'Storage', 'Info', 'Aim', 'Privacy']);

const count = (entries: readonly Entry[], pred: (e: Entry) => boolean): number => entries.filter(pred).length;

// Each page's groups in the order the page shows them, with how many entries each holds.
const GROUPS: Record<PageKey, readonly (readonly [string, number])[]> = {
  performance: [['Power', 7], ['Gaming', 6], ['Windows', 8], ['Memory', 2], ['Clean up', 4]],
  rendering: [['Fortnite', 10], ['Graphics', 4], ['Clean up', 3]],
  network: [['Connection', 4], ['TCP', 5], ['Wireless', 2], ['Fixes', 3]],
  input: [['Mouse', 4], ['Keyboard', 5], ['Controller', 1], ['Advanced', 1]],
  gpu: [['NVIDIA', 7], ['AMD', 5]],
  memory: [['RAM', 3], ['Virtual Memory', 3], ['Caching', 2], ['File System', 2], ['Clean up', 2]],
  audio: [['Output', 5], ['Quality', 1], ['Services', 1]],
  privacy: [['Telemetry', 6], ['Tracking', 3], ['Permissions', 3]],
  background: [['Services', 8], ['Windows extras', 8]],
  extreme: [['Power', 4], ['Fortnite', 1], ['Security trade-off', 2], ['Scheduler', 2], ['Memory', 1], ['Interrupt', 2], ['Fixes', 2]],
};

function groupsInFirstOccurrence(entries: readonly Entry[]): [string, number][] {
  const seen = new Map<string, number>();
  for (const e of entries) seen.set(e.group, (seen.get(e.group) ?? 0) + 1);
  return [...seen];
}

describe('catalogue totals', () => {
  it('holds 142 entries: 128 toggles, 14 actions, and the stated flag counts', () => {
    expect(ALL_ENTRIES).toHaveLength(142);
    expect(TOGGLES).toHaveLength(128);
    expect(count(ALL_ENTRIES, (e) => e.kind === 'action')).toBe(14);
    expect(count(ALL_ENTRIES, (e) => e.admin === true)).toBe(81);
    expect(count(ALL_ENTRIES, (e) => e.reboot === true)).toBe(14);
    expect(count(ALL_ENTRIES, (e) => e.fortnite === true)).toBe(10);
    expect(count(ALL_ENTRIES, (e) => e.danger === true)).toBe(2);
  });

  it.each([
    ['performance', 27, 23, 4],
    ['rendering', 17, 14, 3],
    ['network', 14, 11, 3],
    ['input', 11, 11, 0],
    ['gpu', 12, 12, 0],
    ['memory', 12, 10, 2],
    ['audio', 7, 7, 0],
    ['privacy', 12, 12, 0],
    ['background', 16, 16, 0],
    ['extreme', 14, 12, 2],
  ] as const)('%s has %i entries, %i toggles, %i actions', (key, entries, toggles, actions) => {
    const tweaks = CATALOGUE[key].tweaks;
    expect(tweaks).toHaveLength(entries);
    expect(count(tweaks, (e) => e.kind === 'toggle')).toBe(toggles);
    expect(count(tweaks, (e) => e.kind === 'action')).toBe(actions);
  });

  it('puts the game-file flag only on Rendering and the danger flag only on Extreme', () => {
    for (const key of PAGE_ORDER) {
      const tweaks = CATALOGUE[key].tweaks;
      expect(count(tweaks, (e) => e.fortnite === true)).toBe(key === 'rendering' ? 10 : 0);
      expect(count(tweaks, (e) => e.danger === true)).toBe(key === 'extreme' ? 2 : 0);
    }
  });
});

describe('derived lists', () => {
  it('orders pages performance first, extreme last, and covers every page once', () => {
    expect(PAGE_ORDER).toEqual([
      'performance', 'rendering', 'network', 'input', 'gpu', 'memory', 'audio', 'privacy', 'background', 'extreme',
    ]);
    expect(Object.keys(CATALOGUE).sort()).toEqual([...PAGE_ORDER].sort());
  });

  it('joins the pages in catalogue order and keeps only toggles in TOGGLES, same order', () => {
    expect(ALL_ENTRIES).toEqual(PAGE_ORDER.flatMap((key) => [...CATALOGUE[key].tweaks]));
    expect(ALL_ENTRIES[0]?.id).toBe('high_perf_plan');
    expect(ALL_ENTRIES.at(-1)?.id).toBe('rebuild_font_cache');
    expect(TOGGLES.map((e) => e.id)).toEqual(ALL_ENTRIES.filter((e) => e.kind === 'toggle').map((e) => e.id));
    expect(TOGGLES.every((e) => e.kind === 'toggle')).toBe(true);
    expect(TOGGLES.at(-1)?.id).toBe('interrupt_affinity_gpu');
  });

  it('finds every entry by its id, and nothing for unknown or near-miss ids', () => {
    for (const e of ALL_ENTRIES) expect(findEntry(e.id)).toBe(e);
    for (const id of ['', 'Game_mode', 'game_mode ', 'gaming', 'toString', '__proto__', 'constructor']) {
      expect(findEntry(id)).toBeUndefined();
    }
  });
});

describe('entry records', () => {
  it('gives every entry a unique identifier of lower-case letters, digits and underscores', () => {
    const ids = ALL_ENTRIES.map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    for (const id of ids) expect(id).toMatch(/^[a-z0-9_]+$/);
  });

  it('carries only known fields, non-empty texts, flags that are true when present, and one of the ten impact labels', () => {
    const impactsSeen = new Set<string>();
    for (const e of ALL_ENTRIES) {
      for (const k of Object.keys(e)) expect(FIELDS.has(k), `${e.id}.${k}`).toBe(true);
      for (const f of FLAGS) expect([undefined, true], `${e.id}.${f}`).toContain(e[f]);
      expect(['toggle', 'action']).toContain(e.kind);
      for (const text of [e.group, e.title, e.impact, e.desc]) expect(text.trim(), e.id).toBe(text);
      expect(e.title.length * e.desc.length * e.group.length, e.id).toBeGreaterThan(0);
      expect(IMPACTS.has(e.impact), `${e.id}: ${e.impact}`).toBe(true);
      impactsSeen.add(e.impact);
    }
    expect(impactsSeen).toEqual(IMPACTS);
  });

  it('never marks an action as needing a restart, touching the game file, or weakening security', () => {
    for (const e of ALL_ENTRIES.filter((x) => x.kind === 'action')) {
      expect([e.reboot, e.fortnite, e.danger], e.id).toEqual([undefined, undefined, undefined]);
    }
  });

  const flagsOf = (e: Entry | undefined): string[] => FLAGS.filter((f) => e?.[f] === true);

  it.each([
    // Changes the game's process priority, not its settings file, so it may run while the game does.
    ['fortnite_high_priority', 'toggle', ['admin']],
    ['clean_fn_logs', 'action', []],
    // Its text says it needs a restart, but actions carry no restart flag.
    ['reset_network', 'action', ['admin']],
    ['memory_integrity_off', 'toggle', ['admin', 'reboot', 'danger']],
    ['spectre_meltdown_off', 'toggle', ['admin', 'reboot', 'danger']],
    ['visual_effects', 'toggle', ['reboot']],
    ['fn_show_fps', 'toggle', ['fortnite']],
    ['game_mode', 'toggle', []],
  ] as const)('%s is a %s with flags %j', (id, kind, flags) => {
    const e = findEntry(id);
    expect(e?.kind).toBe(kind);
    expect(flagsOf(e)).toEqual(flags);
  });

  it('files both danger entries under the "Security trade-off" heading', () => {
    expect(ALL_ENTRIES.filter((e) => e.danger === true).map((e) => [e.id, e.group])).toEqual([
      ['memory_integrity_off', 'Security trade-off'],
      ['spectre_meltdown_off', 'Security trade-off'],
    ]);
  });

  it('keeps the typographic dashes of its texts', () => {
    expect(findEntry('nvidia_texture_quality_perf')?.title).toBe('Texture quality \u2014 Performance');
    expect(CATALOGUE.network.blurb).toBe('Network stack tuning \u2014 the tweaks that actually make a difference for online games.');
  });
});

describe('page layout', () => {
  it('lists every action after all the toggles of its page', () => {
    for (const key of PAGE_ORDER) {
      const kinds = CATALOGUE[key].tweaks.map((e) => e.kind);
      const firstAction = kinds.indexOf('action');
      if (firstAction >= 0) expect(kinds.slice(firstAction).every((k) => k === 'action'), key).toBe(true);
    }
  });

  it('keeps the entries of a group together on every page but Privacy', () => {
    for (const key of PAGE_ORDER.filter((k) => k !== 'privacy')) {
      const groups = CATALOGUE[key].tweaks.map((e) => e.group);
      const runs = groups.filter((g, i) => i === 0 || groups[i - 1] !== g);
      expect(new Set(runs).size, key).toBe(runs.length);
    }
  });

  it('splits Privacy\'s "Telemetry" group around the other two, so it shows first with six entries', () => {
    const groups = CATALOGUE.privacy.tweaks.map((e) => e.group);
    expect(groups.slice(0, 2)).toEqual(['Telemetry', 'Telemetry']);
    expect(groups.slice(-4)).toEqual(['Telemetry', 'Telemetry', 'Telemetry', 'Telemetry']);
  });

  it.each(PAGE_ORDER)('%s shows its groups in first-occurrence order with the expected sizes', (key) => {
    expect(groupsInFirstOccurrence(CATALOGUE[key].tweaks)).toEqual(GROUPS[key].map(([g, n]) => [g, n]));
  });

  it('sets the warning banner on the Extreme page only, and gives every page a title and blurb', () => {
    for (const key of PAGE_ORDER) {
      const page = CATALOGUE[key];
      expect(page.warning === true, key).toBe(key === 'extreme');
      expect(page.title.length, key).toBeGreaterThan(0);
      expect(page.blurb.length, key).toBeGreaterThan(0);
    }
    expect(PAGE_ORDER.map((k) => CATALOGUE[k].title)).toEqual([
      'Performance', 'Rendering', 'Network', 'Input', 'GPU', 'Memory', 'Audio', 'Privacy', 'Background', 'Extreme',
    ]);
  });
});

describe('the program command line', () => {
  // The program checks the same entry rules without the page: its table must say what ours says.
  it('holds every toggle in catalogue order with the same administrator and game flags', () => {
    const source = readFileSync(new URL('../../src/lib/entry_rules.cpp', import.meta.url), 'utf8');
    const rows = [...source.matchAll(/^\s*\{"(\w+)",\s*(user|admin),\s*(no_game|game)\},$/gm)].map(([, id, rights, game]) => ({
      id,
      admin: rights === 'admin',
      fortnite: game === 'game',
    }));
    expect(rows).toEqual(TOGGLES.map((e) => ({ id: e.id, admin: e.admin === true, fortnite: e.fortnite === true })));
  });
});
