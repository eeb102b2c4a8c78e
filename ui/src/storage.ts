// The three keys the page keeps in local storage. Reading never throws and
// writing failures are dropped: the page goes on with what it holds in memory.

export const APPLIED_KEY = 'kite-applied';
export const PROFILES_KEY = 'kite-profiles';
export const RP_ASKED_KEY = 'kite-rp-asked';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface Profile {
  readonly name: string;
  readonly ids: readonly string[];
  readonly saved: string;
}

/** The page's local storage, or null when the browser refuses access to it. */
export function pageStorage(): KeyValueStore | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(store: KeyValueStore | null, key: string): unknown {
  try {
    const text = store?.getItem(key);
    return text === null || text === undefined ? undefined : (JSON.parse(text) as unknown);
  } catch {
    return undefined;
  }
}

function write(store: KeyValueStore | null, key: string, value: string): void {
  try {
    store?.setItem(key, value);
  } catch {
    // Full or forbidden storage: keep working from memory.
  }
}

export function readApplied(store: KeyValueStore | null): Set<string> {
  const value = readJson(store, APPLIED_KEY);
  if (!Array.isArray(value)) return new Set();
  return new Set(value.filter((id): id is string => typeof id === 'string'));
}

export function writeApplied(store: KeyValueStore | null, applied: ReadonlySet<string>): void {
  write(store, APPLIED_KEY, JSON.stringify([...applied]));
}

function isProfile(value: unknown): value is Profile {
  if (typeof value !== 'object' || value === null) return false;
  const p = value as Record<string, unknown>;
  return (
    typeof p.name === 'string' &&
    Array.isArray(p.ids) &&
    p.ids.every((id) => typeof id === 'string') &&
    (p.saved === undefined || typeof p.saved === 'string')
  );
}

export function readProfiles(store: KeyValueStore | null): Profile[] {
  const value = readJson(store, PROFILES_KEY);
  return Array.isArray(value) ? value.filter(isProfile) : [];
}

export function writeProfiles(store: KeyValueStore | null, profiles: readonly Profile[]): void {
  write(store, PROFILES_KEY, JSON.stringify(profiles));
}

export function restorePointAsked(store: KeyValueStore | null): boolean {
  try {
    return store?.getItem(RP_ASKED_KEY) === '1';
  } catch {
    return false;
  }
}

export function markRestorePointAsked(store: KeyValueStore | null): void {
  write(store, RP_ASKED_KEY, '1');
}
