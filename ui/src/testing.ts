// Fakes shared by the unit tests: a scripted client, a storage map and a
// context that records every notice and question.
import type { ChosenFile, Client, PingStats, SystemInfo } from './client';
import type { DialogOptions, Notice, OpsContext, ToastKind } from './ops';
import { createState } from './state';
import type { KeyValueStore } from './storage';

export class MemoryStore implements KeyValueStore {
  readonly data = new Map<string, string>();
  getItem(key: string): string | null {
    return this.data.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.data.set(key, value);
  }
}

export interface Script {
  elevated?: boolean;
  /** The host asks its own danger question (the elevated Windows program). */
  hostConfirmsDanger?: boolean;
  fortnite?: boolean | string;
  /** Ids whose apply, revert or action fails with this text. */
  fail?: Record<string, string>;
  /** Answers for dialogs, in order; true when the list runs out. */
  answers?: boolean[];
  /** Ids whose command answers only once this promise has settled. */
  hold?: Record<string, Promise<unknown>>;
  /** What list_applied answers; the page's own applied set when absent. */
  listed?: unknown;
  /** Ids whose command succeeds with this text instead of the plain one. */
  say?: Record<string, string>;
  /** What the open dialog gives, in order: a file, null for a cancelled dialog, or a host's error text. */
  open?: (ChosenFile | null | string)[];
  /** The text a batch's start is refused with, as while another program's run holds the lock. */
  batchRefused?: string;
  /** The name of the file the save dialog writes, null for a cancelled dialog, or a host's error text. */
  save?: { name: string | null } | string;
}

export interface Harness {
  readonly ctx: OpsContext;
  /** What the save dialog was handed, in order. */
  readonly saved: { name: string; text: string }[];
  readonly calls: string[];
  /** Batches begun and not yet ended. */
  readonly batches: { open: number; begun: number };
  readonly notices: Notice[];
  readonly questions: DialogOptions[];
  readonly store: MemoryStore;
}

export function harness(script: Script = {}, applied: Iterable<string> = []): Harness {
  const calls: string[] = [];
  const notices: Notice[] = [];
  const questions: DialogOptions[] = [];
  const store = new MemoryStore();
  const answers = [...(script.answers ?? [])];
  const opened = [...(script.open ?? [])];
  const saved: { name: string; text: string }[] = [];
  const batches = { open: 0, begun: 0 };
  const answer = async (cmd: string, id: string, ok: string): Promise<string> => {
    calls.push(`${cmd} ${id}`);
    await script.hold?.[id];
    const failure = script.fail?.[id];
    if (failure !== undefined) throw new Error(failure);
    return script.say?.[id] ?? ok;
  };
  const client: Client = {
    desktop: true,
    hostConfirmsDanger: script.hostConfirmsDanger ?? false,
    systemInfo: () => Promise.reject(new Error('unused')) as Promise<SystemInfo>,
    // A back end that holds what the page holds, unless told otherwise.
    listApplied: () => (script.listed === undefined ? Promise.resolve([...state.applied]) : Promise.resolve(script.listed)),
    isElevated: () => Promise.resolve(script.elevated ?? true),
    fortniteRunning: () => {
      calls.push('is_fortnite_running');
      const f = script.fortnite ?? false;
      return typeof f === 'string' ? Promise.reject(new Error(f)) : Promise.resolve(f);
    },
    applyTweak: (id) => answer('apply_tweak', id, 'Applied'),
    revertTweak: (id) => answer('revert_tweak', id, 'Reverted'),
    runAction: (id) => answer('run_action', id, `Ran ${id}`),
    inspectTweak: (id) => Promise.resolve({ applied: false, rows: [{ setting: id, before: null, sets: '1', now: '0', state: 'will change' }] }),
    checkApplied: () => Promise.resolve([]),
    beginBatch: () => {
      if (script.batchRefused !== undefined) return Promise.reject(new Error(script.batchRefused));
      batches.open += 1;
      batches.begun += 1;
      return Promise.resolve();
    },
    endBatch: () => {
      batches.open -= 1;
      return Promise.resolve();
    },
    ping: () => Promise.reject(new Error('unused')) as Promise<PingStats>,
    openUrl: () => Promise.resolve(),
    minimize: () => Promise.resolve(),
    toggleMaximize: () => Promise.resolve(),
    close: () => Promise.resolve(),
    startDragging: () => Promise.resolve(),
    saveFile: (name, text) => {
      saved.push({ name, text });
      const answer = script.save ?? { name };
      return typeof answer === 'string' ? Promise.reject(new Error(answer)) : Promise.resolve(answer.name);
    },
    openFile: () => {
      const next = opened.shift() ?? null;
      return typeof next === 'string' ? Promise.reject(new Error(next)) : Promise.resolve(next);
    },
  };
  const state = createState(new Set(applied));
  state.elevated = script.elevated ?? true;
  const ctx: OpsContext = {
    client,
    state,
    store,
    notify: (kind: ToastKind, title: string, body = '') => notices.push({ kind, title, body }),
    confirm: (options) => {
      questions.push(options);
      return Promise.resolve(answers.length ? (answers.shift() as boolean) : true);
    },
  };
  return { ctx, saved, calls, batches, notices, questions, store };
}
