// Every change to a catalogue entry goes through these operations, so the
// prechecks, notices and applied-set bookkeeping are the same on every page.
import { TOGGLES, type Entry, type PageKey } from './catalogue';
import { errorText, type Client } from './client';
import { escapeHtml } from './html';
import { appliedEntriesOnPage, appliedToggles, boostToApply, recommendedToApply } from './lists';
import type { UiState } from './state';
import {
  markRestorePointAsked,
  restorePointAsked,
  writeApplied,
  type KeyValueStore,
  type Profile,
} from './storage';

export type ToastKind = 'success' | 'error' | 'warn' | 'info';

export interface DialogOptions {
  readonly title: string;
  /** Markup: callers escape any text they put in it. */
  readonly body?: string;
  readonly confirm?: string;
  readonly cancel?: string;
  readonly danger?: boolean;
}

export interface Notice {
  readonly kind: ToastKind;
  readonly title: string;
  readonly body?: string;
}

export interface OpsContext {
  readonly client: Client;
  readonly state: UiState;
  readonly store: KeyValueStore | null;
  notify(kind: ToastKind, title: string, body?: string): void;
  confirm(options: DialogOptions): Promise<boolean>;
  /** Called when an entry enters or leaves the busy set. */
  busyChanged?(id: string): void;
}

const RESTART_BODY = 'Restart your PC to finish.';

function setBusy(ctx: OpsContext, id: string, busy: boolean): void {
  if (busy) ctx.state.busy.add(id);
  else ctx.state.busy.delete(id);
  ctx.busyChanged?.(id);
}

export async function precheck(ctx: OpsContext, entry: Entry): Promise<boolean> {
  if (entry.admin && !ctx.state.elevated) {
    ctx.notify('error', 'Needs administrator', 'Close Kite Zozovovaz, right-click it and choose Run as administrator.');
    return false;
  }
  if (entry.fortnite) {
    let running: boolean;
    try {
      running = await ctx.client.fortniteRunning();
    } catch (reason) {
      // Without an answer the game may be running: refuse rather than guess.
      ctx.notify('error', "Couldn't check Fortnite", errorText(reason));
      return false;
    }
    if (running) {
      ctx.notify('error', 'Close Fortnite first', 'Fortnite overwrites its settings when it exits, which would undo this.');
      return false;
    }
  }
  return true;
}

async function switchEntry(ctx: OpsContext, entry: Entry, on: boolean, quiet: boolean): Promise<boolean> {
  if (!(await precheck(ctx, entry))) return false;
  setBusy(ctx, entry.id, true);
  let done = false;
  try {
    await (on ? ctx.client.applyTweak(entry.id) : ctx.client.revertTweak(entry.id));
    done = true;
  } catch (reason) {
    ctx.notify('error', `${on ? "Couldn't apply" : "Couldn't revert"}: ${entry.title}`, errorText(reason));
  }
  if (done) {
    if (on) ctx.state.applied.add(entry.id);
    else ctx.state.applied.delete(entry.id);
    writeApplied(ctx.store, ctx.state.applied);
  }
  // Leaves the busy set only once the applied set says what the card shows.
  setBusy(ctx, entry.id, false);
  if (done && !quiet) {
    ctx.notify(on ? 'success' : 'info', `${entry.title} ${on ? 'on' : 'off'}`, entry.reboot ? RESTART_BODY : '');
  }
  return done;
}

export function applyEntry(ctx: OpsContext, entry: Entry, quiet = false): Promise<boolean> {
  return switchEntry(ctx, entry, true, quiet);
}

export function revertEntry(ctx: OpsContext, entry: Entry, quiet = false): Promise<boolean> {
  return switchEntry(ctx, entry, false, quiet);
}

export async function runEntry(ctx: OpsContext, entry: Entry): Promise<void> {
  if (!(await precheck(ctx, entry))) return;
  setBusy(ctx, entry.id, true);
  try {
    const answer = await ctx.client.runAction(entry.id);
    ctx.notify('success', entry.title, answer);
  } catch (reason) {
    ctx.notify('error', `${entry.title} failed`, errorText(reason));
  } finally {
    setBusy(ctx, entry.id, false);
  }
}

/** Asks once per local storage; the change that asked goes on whatever happens. */
export async function offerRestorePoint(ctx: OpsContext): Promise<true> {
  if (restorePointAsked(ctx.store)) return true;
  const yes = await ctx.confirm({
    title: 'Create a restore point first?',
    body: escapeHtml(
      'A Windows restore point lets you roll back every system change, even outside Kite Zozovovaz. It takes about 30 seconds and needs admin.',
    ),
    confirm: 'Create restore point',
    cancel: 'Skip',
  });
  markRestorePointAsked(ctx.store);
  if (yes) {
    ctx.notify('info', 'Creating restore point…', 'This can take up to a minute.');
    try {
      await ctx.client.runAction('restore_point');
      ctx.notify('success', 'Restore point created');
    } catch (reason) {
      ctx.notify('warn', 'No restore point', `${errorText(reason)} You can still continue.`);
    }
  }
  return true;
}

/**
 * A click on a card's control. Answers whether the page should be drawn
 * again: not when the entry is already busy or a danger question was declined.
 */
export async function entryClicked(ctx: OpsContext, entry: Entry): Promise<boolean> {
  if (ctx.state.busy.has(entry.id)) return false;
  if (entry.kind === 'action') {
    await runEntry(ctx, entry);
    return true;
  }
  if (ctx.state.applied.has(entry.id)) {
    await revertEntry(ctx, entry);
    return true;
  }
  if (entry.danger) {
    const yes = await ctx.confirm({
      title: `${entry.title}?`,
      body: escapeHtml(entry.desc),
      confirm: 'Turn it off anyway',
      cancel: 'Cancel',
      danger: true,
    });
    if (!yes) return false;
  }
  await offerRestorePoint(ctx);
  await applyEntry(ctx, entry);
  return true;
}

async function countSucceeded(entries: readonly Entry[], op: (e: Entry) => Promise<boolean>): Promise<number> {
  let k = 0;
  for (const entry of entries) if (await op(entry)) k += 1;
  return k;
}

const plural = (n: number): string => (n > 1 ? 's' : '');

export function applySummary(k: number, n: number, restart: boolean): Notice {
  return {
    kind: k === n ? 'success' : 'warn',
    title: `Applied ${k} of ${n} tweaks`,
    body: restart ? 'Some need a restart to finish.' : '',
  };
}

export function revertPageSummary(k: number): Notice {
  return { kind: 'success', title: `Reverted ${k} tweak${plural(k)}` };
}

export function boostSummary(k: number, n: number): Notice {
  return {
    kind: k === n ? 'success' : 'warn',
    title: `Applied ${k} of ${n} tweaks`,
    body: k === n ? 'Restart Fortnite to feel the difference.' : 'Some tweaks failed — see the messages above.',
  };
}

export function revertEverythingSummary(k: number, n: number): Notice {
  return { kind: k === n ? 'success' : 'warn', title: `Reverted ${k} of ${n}` };
}

function show(ctx: OpsContext, notice: Notice): void {
  ctx.notify(notice.kind, notice.title, notice.body ?? '');
}

/** "Apply recommended on this page". Answers whether the page should be drawn again. */
export async function applyRecommended(ctx: OpsContext, key: PageKey, started: () => void): Promise<boolean> {
  const taken = recommendedToApply(key, ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'All set', 'Every recommended tweak on this page is already on.');
    return false;
  }
  await offerRestorePoint(ctx);
  started();
  const k = await countSucceeded(taken, (e) => applyEntry(ctx, e, true));
  show(ctx, applySummary(k, taken.length, taken.some((e) => e.reboot)));
  return true;
}

/** "Revert all on this page". Answers whether the page should be drawn again. */
export async function revertPage(ctx: OpsContext, key: PageKey): Promise<boolean> {
  const taken = appliedEntriesOnPage(key, ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'Nothing to revert', 'No tweaks on this page are active.');
    return false;
  }
  const k = await countSucceeded(taken, (e) => revertEntry(ctx, e, true));
  show(ctx, revertPageSummary(k));
  return true;
}

/** "Boost now". Answers whether the dashboard should be drawn again. */
export async function boost(ctx: OpsContext): Promise<boolean> {
  const taken = boostToApply(ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'Already boosted', 'All recommended tweaks are on.');
    return false;
  }
  await offerRestorePoint(ctx);
  const k = await countSucceeded(taken, (e) => applyEntry(ctx, e, true));
  show(ctx, boostSummary(k, taken.length));
  return true;
}

/** Brings the applied toggles to exactly the profile's set. */
export async function loadProfile(ctx: OpsContext, profile: Profile, started: () => void): Promise<void> {
  await offerRestorePoint(ctx);
  started();
  const wanted = new Set(profile.ids);
  for (const entry of TOGGLES) {
    const on = ctx.state.applied.has(entry.id);
    if (wanted.has(entry.id) && !on) await applyEntry(ctx, entry, true);
    else if (!wanted.has(entry.id) && on) await revertEntry(ctx, entry, true);
  }
  ctx.notify('success', `Loaded "${profile.name}"`);
}

/** "Revert all" on the settings page. */
export async function revertEverything(ctx: OpsContext): Promise<void> {
  const taken = appliedToggles(ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'Nothing to revert', 'No tweaks are active.');
    return;
  }
  const yes = await ctx.confirm({
    title: `Revert ${taken.length} tweak${plural(taken.length)}?`,
    body: escapeHtml('Your original Windows and Fortnite settings will be put back.'),
    confirm: 'Revert all',
    cancel: 'Cancel',
    danger: true,
  });
  if (!yes) return;
  const k = await countSucceeded(taken, (e) => revertEntry(ctx, e, true));
  show(ctx, revertEverythingSummary(k, taken.length));
}

/** "Create" on the settings page: no precheck, no busy mark, no question. */
export async function createRestorePoint(ctx: OpsContext): Promise<void> {
  ctx.notify('info', 'Creating restore point…', 'This can take up to a minute.');
  try {
    await ctx.client.runAction('restore_point');
    ctx.notify('success', 'Restore point created');
  } catch (reason) {
    ctx.notify('error', "Couldn't create restore point", errorText(reason));
  }
}
