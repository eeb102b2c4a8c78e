import type { Client } from './client';
import type { OpsContext } from './ops';
import type { NavKey, UiState } from './state';

export interface App {
  readonly client: Client;
  readonly state: UiState;
  readonly ctx: OpsContext;
  navigate(key: NavKey): void;
  /** Draws `key` again, but only while it is the page shown. */
  redraw(key: NavKey): void;
}
