import { CATALOGUE, TOGGLES, findEntry, type Entry, type PageKey } from './catalogue';
import type { IconName } from './icons';
import type { NavKey } from './state';

export interface NavItem {
  readonly key: NavKey;
  readonly label: string;
  readonly icon: IconName;
}

export interface NavGroup {
  readonly heading: string;
  readonly items: readonly NavItem[];
}

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    heading: 'Main',
    items: [
      { key: 'dashboard', label: 'Dashboard', icon: 'home' },
      { key: 'performance', label: 'Performance', icon: 'gauge' },
      { key: 'rendering', label: 'Rendering', icon: 'monitor' },
      { key: 'gpu', label: 'GPU', icon: 'gpu' },
      { key: 'network', label: 'Network', icon: 'wifi' },
      { key: 'input', label: 'Input', icon: 'mouse' },
    ],
  },
  {
    heading: 'Advanced',
    items: [
      { key: 'memory', label: 'Memory', icon: 'chip' },
      { key: 'audio', label: 'Audio', icon: 'volume' },
      { key: 'background', label: 'Background', icon: 'broom' },
      { key: 'privacy', label: 'Privacy', icon: 'shield' },
      { key: 'extreme', label: 'Extreme', icon: 'bolt' },
      { key: 'profiles', label: 'Profiles', icon: 'layers' },
    ],
  },
  { heading: 'System', items: [{ key: 'settings', label: 'Settings', icon: 'settings' }] },
];

// The four pages without a head icon of their own show their sidebar icon.
export const PAGE_ICONS: Readonly<Record<PageKey, IconName>> = {
  performance: 'gauge',
  rendering: 'monitor',
  network: 'wifi',
  input: 'mouse',
  gpu: 'gpu',
  memory: 'chip',
  audio: 'volume',
  privacy: 'shield',
  background: 'broom',
  extreme: 'bolt',
};

export function isPageKey(key: string): key is PageKey {
  return Object.hasOwn(CATALOGUE, key);
}

export const BOOST_IDS = [
  'high_perf_plan',
  'game_mode',
  'disable_game_dvr',
  'gpu_priority_games',
  'notifications_off',
  'mouse_accel_off',
  'sticky_keys_off',
  'fn_competitive',
  'fn_no_motion_blur',
  'fn_vsync_off',
  'delivery_optimization_off',
  'disable_telemetry',
  'nagle_off',
  'nvidia_low_latency',
  'nvidia_power_max',
  'timer_resolution',
  'disable_memory_compression',
] as const;

const TOGGLE_IDS: ReadonlySet<string> = new Set(TOGGLES.map((e) => e.id));

export function isToggleId(id: string): boolean {
  return TOGGLE_IDS.has(id);
}

/** A page's entries under their headings, headings in order of first appearance. */
export function pageGroups(key: PageKey): { readonly name: string; readonly entries: readonly Entry[] }[] {
  const groups = new Map<string, Entry[]>();
  for (const entry of CATALOGUE[key].tweaks) {
    const list = groups.get(entry.group);
    if (list) list.push(entry);
    else groups.set(entry.group, [entry]);
  }
  return [...groups].map(([name, entries]) => ({ name, entries }));
}

export function pageToggles(key: PageKey): readonly Entry[] {
  return CATALOGUE[key].tweaks.filter((e) => e.kind === 'toggle');
}

export function appliedOnPage(key: PageKey, applied: ReadonlySet<string>): number {
  return CATALOGUE[key].tweaks.filter((e) => applied.has(e.id)).length;
}

/** What "Apply recommended on this page" takes. */
export function recommendedToApply(key: PageKey, applied: ReadonlySet<string>): readonly Entry[] {
  return CATALOGUE[key].tweaks.filter(
    (e) => e.kind === 'toggle' && !e.danger && e.impact !== 'Varies' && e.impact !== 'Fix' && !applied.has(e.id),
  );
}

/** What "Revert all on this page" takes. */
export function appliedEntriesOnPage(key: PageKey, applied: ReadonlySet<string>): readonly Entry[] {
  return CATALOGUE[key].tweaks.filter((e) => applied.has(e.id));
}

/** Boost entries not yet on, in boost order. */
export function boostToApply(applied: ReadonlySet<string>): readonly Entry[] {
  return BOOST_IDS.filter((id) => !applied.has(id))
    .map((id) => findEntry(id))
    .filter((e): e is Entry => e !== undefined);
}

/** Applied toggles in catalogue order, for "Revert everything". */
export function appliedToggles(applied: ReadonlySet<string>): readonly Entry[] {
  return TOGGLES.filter((e) => applied.has(e.id));
}

export function appliedToggleCount(applied: ReadonlySet<string>): number {
  return appliedToggles(applied).length;
}

/** Share of the catalogue's toggles that are on, as a whole percentage. */
export function optimisationPercent(applied: ReadonlySet<string>): number {
  return TOGGLES.length === 0 ? 0 : Math.round((appliedToggleCount(applied) * 100) / TOGGLES.length);
}

/** The applied set after the start-up sync: the back end's list filtered to toggles, in its order. */
export function syncedApplied(answer: unknown): Set<string> | undefined {
  if (!Array.isArray(answer)) return undefined;
  return new Set(answer.filter((id): id is string => typeof id === 'string' && isToggleId(id)));
}
