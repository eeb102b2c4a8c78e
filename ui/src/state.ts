import type { PageKey } from './catalogue';
import type { SystemInfo } from './client';

export type NavKey = 'dashboard' | 'profiles' | 'settings' | PageKey;

export type SystemRecord = SystemInfo | { readonly error: string };

export interface UiState {
  page: NavKey;
  /** Toggle ids held as on, in insertion order. */
  applied: Set<string>;
  /** Entry ids with an operation in flight. */
  busy: Set<string>;
  elevated: boolean;
  sys: SystemRecord | undefined;
}

export function createState(applied: Set<string>): UiState {
  return { page: 'dashboard', applied, busy: new Set(), elevated: true, sys: undefined };
}
