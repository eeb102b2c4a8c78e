import type { Profile } from './storage';

export const NAME_MAX = 30;

/** The list after saving `name`: an old profile of that name goes, the new one is last. */
export function withProfile(list: readonly Profile[], name: string, ids: Iterable<string>, now: Date): Profile[] {
  return [...list.filter((p) => p.name !== name), { name, ids: [...ids], saved: now.toISOString() }];
}

export function withoutProfileAt(list: readonly Profile[], index: number): Profile[] {
  return list.filter((_, i) => i !== index);
}

export function savedDate(saved: string | undefined, locale?: string): string {
  const time = saved === undefined ? NaN : Date.parse(saved);
  if (Number.isNaN(time)) return '—';
  return new Date(time).toLocaleDateString(locale, { day: 'numeric', month: 'short', year: 'numeric' });
}

export function profileLine(profile: Profile, locale?: string): string {
  const n = profile.ids.length;
  return `${n} tweak${n === 1 ? '' : 's'} · saved ${savedDate(profile.saved, locale)}`;
}
