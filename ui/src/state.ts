import type { PageKey } from './catalogue';
import type { AppliedCheck, SystemInfo } from './client';

export type NavKey = 'dashboard' | 'profiles' | 'settings' | 'search' | PageKey;

export type SystemRecord = SystemInfo | { readonly error: string };

export interface UiState {
  page: NavKey;
  /** What the sidebar's search field holds; the search page shows its matches. */
  query: string;
  /** Toggle ids held as on, in insertion order. */
  applied: Set<string>;
  /** Entry ids with an operation in flight, each with the moment that operation ends. */
  busy: Map<string, Promise<void>>;
  /** The offered restore point while it is asked for or made; every change waits behind it. */
  restorePoint: Promise<void> | undefined;
  /** Batch controls (boost, page batches, profile loads, revert everything) from click to summary. */
  batches: Set<string>;
  elevated: boolean;
  sys: SystemRecord | undefined;
  /** The back end's check of the applied tweaks, made once after start-up. */
  checked?: readonly AppliedCheck[];
}

export function createState(applied: Set<string>): UiState {
  return {
    page: 'dashboard',
    query: '',
    applied,
    busy: new Map(),
    restorePoint: undefined,
    batches: new Set(),
    elevated: true,
    sys: undefined,
  };
}
