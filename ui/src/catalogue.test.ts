import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ALL_ENTRIES, CATALOGUE, PAGE_ORDER, TOGGLES, findEntry, type Entry, type PageKey } from './catalogue';

const FLAGS = ['admin', 'reboot', 'fortnite', 'danger'] as const;
const FIELDS = new Set(['id', 'kind', 'group', 'title', 'impact', 'desc', ...FLAGS]);
const IMPACTS = new Set(['High', 'Medium', 'Low', 'Varies', 'Fix', 'QoL', 'Storage', 'Info', 'Aim', 'Privacy']);

const count = (entries: readonly Entry[], pred: (e: Entry) => boolean): number => entries.filter(pred).length;

// Each page's group headings in the order the page shows them.
const GROUPS: Record<PageKey, readonly string[]> = {
  performance: ['Power', 'Gaming', 'Windows', 'Memory', 'Clean up'],
  rendering: ['Fortnite', 'Graphics', 'Clean up'],
  network: ['Connection', 'TCP', 'Wireless', 'Fixes'],
  input: ['Mouse', 'Keyboard', 'Controller', 'Advanced'],
  gpu: ['NVIDIA', 'AMD'],
  memory: ['RAM', 'Virtual Memory', 'Caching', 'File System', 'Clean up'],
  audio: ['Output', 'Quality', 'Services'],
  privacy: ['Telemetry', 'Tracking', 'Permissions'],
  background: ['Services', 'Windows extras'],
  extreme: ['Power', 'Fortnite', 'Security trade-off', 'Scheduler', 'Memory', 'Interrupt', 'Fixes'],
};

function groupsInFirstOccurrence(entries: readonly Entry[]): string[] {
  return [...new Set(entries.map((e) => e.group))];
}

describe('flags', () => {
  it('puts the game-file flag on the toggles of Rendering\'s "Fortnite" group and nowhere else', () => {
    for (const key of PAGE_ORDER) {
      for (const e of CATALOGUE[key].tweaks) {
        expect(e.fortnite === true, e.id).toBe(key === 'rendering' && e.group === 'Fortnite' && e.kind === 'toggle');
      }
    }
    expect(count(CATALOGUE.rendering.tweaks, (e) => e.fortnite === true)).toBeGreaterThan(0);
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

  it.each(PAGE_ORDER)('%s shows its groups in first-occurrence order', (key) => {
    expect(groupsInFirstOccurrence(CATALOGUE[key].tweaks)).toEqual(GROUPS[key]);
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

describe('the program\'s tables', () => {
  // The build writes the program's toggle and action tables from this file with its own reader:
  // run as the build runs it, it must find every entry here, with the same flags.
  it('hold every toggle in catalogue order with its title and flags, and every action', () => {
    const folder = mkdtempSync(join(tmpdir(), 'kite-catalogue-'));
    try {
      const tool = fileURLToPath(new URL('../../tools/catalogue_table.mjs', import.meta.url));
      const [toggles, actions] = ['toggles.inc', 'actions.inc'].map((name) => join(folder, name));
      execFileSync(process.execPath, [tool, fileURLToPath(new URL('./catalogue.ts', import.meta.url)), toggles!, actions!]);
      // Each row is a brace-enclosed list of JSON strings and booleans.
      const rows = (file: string): unknown[] =>
        readFileSync(file, 'utf8').split('\n').filter((line) => line.startsWith('    '))
          .map((line) => JSON.parse(line.trim().replace(/^\{(.*)\},$/, '[$1]').replace(/,$/, '')));
      expect(rows(toggles!)).toEqual(
        TOGGLES.map((e) => [e.id, e.title, e.admin === true, e.reboot === true, e.fortnite === true, e.danger === true]),
      );
      expect(rows(actions!)).toEqual(ALL_ENTRIES.filter((e) => e.kind === 'action').map((e) => e.id));
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
