// Every change to a catalogue entry goes through these operations, so the
// prechecks, notices and applied-set bookkeeping are the same on every page.
import { TOGGLES, type Entry, type PageKey } from './catalogue';
import { errorText, type Client } from './client';
import { appliedEntriesOnPage, appliedToggles, boostToApply, recommendedToApply, syncedApplied } from './lists';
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
  /** Text, shown as written. */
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
const SOME_FAILED = 'Some tweaks failed — see the messages above.';

const NEEDS_ADMIN: Notice = {
  kind: 'error',
  title: 'Needs administrator',
  body: 'Close Kite Zozovovaz, right-click it and choose Run as administrator.',
};
const CLOSE_GAME: Notice = {
  kind: 'error',
  title: 'Close Fortnite first',
  body: 'Fortnite overwrites its settings when it exits, which would undo this.',
};
// Refusals that read the same for every entry: a batch lists the entries in its summary instead.
const FOLDED: ReadonlySet<Notice> = new Set([NEEDS_ADMIN, CLOSE_GAME]);

/** What one batch did, for its summary. */
export interface Tally {
  /** Entries the batch took. */
  taken: number;
  /** Entries that are now as the batch wanted them. */
  done: number;
  /** Titles of the entries refused by a precondition, under that refusal's title, in order. */
  readonly refused: Map<string, string[]>;
}

export function newTally(): Tally {
  return { taken: 0, done: 0, refused: new Map() };
}

function show(ctx: OpsContext, notice: Notice): void {
  ctx.notify(notice.kind, notice.title, notice.body ?? '');
}

/** Why the entry may not be changed now, as the notice that says so; undefined when it may. */
async function refusal(ctx: OpsContext, entry: Entry): Promise<Notice | undefined> {
  if (entry.admin && !ctx.state.elevated) return NEEDS_ADMIN;
  if (!entry.fortnite) return undefined;
  try {
    return (await ctx.client.fortniteRunning()) ? CLOSE_GAME : undefined;
  } catch (reason) {
    // Without an answer the game may be running: refuse rather than guess.
    return { kind: 'error', title: "Couldn't check Fortnite", body: errorText(reason) };
  }
}

export async function precheck(ctx: OpsContext, entry: Entry): Promise<boolean> {
  const refused = await refusal(ctx, entry);
  if (refused) show(ctx, refused);
  return refused === undefined;
}

/** Runs `work` with the entry in the busy set from this moment until `work` has ended. */
async function whileBusy<T>(ctx: OpsContext, id: string, work: () => Promise<T>): Promise<T> {
  let ended = (): void => undefined;
  ctx.state.busy.set(id, new Promise<void>((resolve) => (ended = resolve)));
  ctx.busyChanged?.(id);
  try {
    return await work();
  } finally {
    // Leaves the busy set only once the applied set says what the card shows.
    ctx.state.busy.delete(id);
    ended();
    ctx.busyChanged?.(id);
  }
}

/**
 * No change runs alongside a restore point that is being asked for or made.
 * Each switch waits here, right before it is sent, so that the switches held
 * back go out in the order in which they came.
 */
async function behindRestorePoint(ctx: OpsContext): Promise<void> {
  while (ctx.state.restorePoint) await ctx.state.restorePoint;
}

/** Sends one switch; the caller holds the entry busy. In a batch, shared refusals are tallied, not shown. */
async function sendSwitch(ctx: OpsContext, entry: Entry, on: boolean, batch: Tally | undefined): Promise<boolean> {
  await behindRestorePoint(ctx);
  const refused = await refusal(ctx, entry);
  if (refused) {
    if (batch && FOLDED.has(refused)) batch.refused.set(refused.title, [...(batch.refused.get(refused.title) ?? []), entry.title]);
    else show(ctx, refused);
    return false;
  }
  let answer: string;
  try {
    answer = await (on ? ctx.client.applyTweak(entry.id) : ctx.client.revertTweak(entry.id));
  } catch (reason) {
    ctx.notify('error', `${on ? "Couldn't apply" : "Couldn't revert"}: ${entry.title}`, errorText(reason));
    return false;
  }
  if (on) ctx.state.applied.add(entry.id);
  else ctx.state.applied.delete(entry.id);
  writeApplied(ctx.store, ctx.state.applied);
  // The title may itself say "Turn off" or "Disable", so the notice names the switch's own direction.
  if (!batch) ctx.notify(on ? 'success' : 'info', `${on ? 'Switched on' : 'Switched off'}: ${entry.title}`, entry.reboot ? RESTART_BODY : '');
  // The back end adds a sentence to its answer only for something the player must know, such
  // as an unusable earlier backup it set aside; that is shown once, in batches too.
  const extra = answerRemark(answer);
  if (extra) ctx.notify('warn', entry.title, extra);
  return true;
}

/**
 * What a success answer says beyond its own first sentence ("Applied. An earlier backup ..."
 * gives the rest); nothing for an answer of one sentence such as "DNS set to 8.8.8.8".
 */
export function answerRemark(answer: string): string {
  const end = answer.indexOf('. ');
  return end < 0 ? '' : answer.slice(end + 2);
}

interface SettleOptions {
  /** Offers a restore point first when one is due. */
  readonly offer?: boolean;
  /** Sends the switch although the page already holds the toggle as wanted. */
  readonly again?: boolean;
}

/**
 * Brings a toggle on or off. An operation already running on it is waited for
 * first, and a toggle found as wanted is left alone, so nothing is sent twice.
 * A batch passes its tally and gets no per-entry notices but failures.
 */
async function settle(ctx: OpsContext, entry: Entry, on: boolean, batch?: Tally, { offer, again }: SettleOptions = {}): Promise<boolean> {
  for (let running = ctx.state.busy.get(entry.id); running; running = ctx.state.busy.get(entry.id)) await running;
  if (!again && ctx.state.applied.has(entry.id) === on) return true;
  return whileBusy(ctx, entry.id, () => {
    if (offer) askRestorePointIfDue(ctx);
    return sendSwitch(ctx, entry, on, batch);
  });
}

/** Switches a toggle on: true when the back end did. A batch passes its tally and gets no per-entry notices but failures. */
export function applyEntry(ctx: OpsContext, entry: Entry, batch?: Tally): Promise<boolean> {
  return settle(ctx, entry, true, batch);
}

export function revertEntry(ctx: OpsContext, entry: Entry, batch?: Tally): Promise<boolean> {
  return settle(ctx, entry, false, batch);
}

// Actions whose loss cannot be undone ask first, naming what is lost.
const ACTION_QUESTIONS: Readonly<Record<string, DialogOptions>> = {
  clear_event_logs: {
    title: 'Clear Windows event logs?',
    body: 'Every event log on this PC is emptied, the Security log too. Windows keeps no copy of what they held.',
    confirm: 'Clear event logs',
  },
  reset_network: {
    title: 'Reset network stack?',
    body: 'Winsock and TCP/IP go back to Windows defaults: fixed IP addresses, DNS servers and other network settings made by hand are lost. Restart your PC to finish.',
    confirm: 'Reset network stack',
  },
};

export function runEntry(ctx: OpsContext, entry: Entry): Promise<void> {
  return whileBusy(ctx, entry.id, async () => {
    await behindRestorePoint(ctx);
    if (!(await precheck(ctx, entry))) return;
    try {
      const answer = await ctx.client.runAction(entry.id);
      ctx.notify('success', entry.title, answer);
    } catch (reason) {
      ctx.notify('error', `${entry.title} failed`, errorText(reason));
    }
  });
}

/** Makes a restore point, telling the user while it runs; answers the failure text, or undefined once made. */
async function makeRestorePoint(ctx: OpsContext): Promise<string | undefined> {
  ctx.notify('info', 'Creating restore point…', 'This can take up to a minute.');
  try {
    await ctx.client.runAction('restore_point');
  } catch (reason) {
    return errorText(reason);
  }
  ctx.notify('success', 'Restore point created');
  return undefined;
}

async function askForRestorePoint(ctx: OpsContext): Promise<void> {
  const yes = await ctx.confirm({
    title: 'Create a restore point first?',
    body: 'A Windows restore point lets you roll back every system change, even outside Kite Zozovovaz. It takes about 30 seconds and needs admin.',
    confirm: 'Create restore point',
    cancel: 'Skip',
  });
  markRestorePointAsked(ctx.store);
  const failed = yes ? await makeRestorePoint(ctx) : undefined;
  if (failed !== undefined) ctx.notify('warn', 'No restore point', `${failed} You can still continue.`);
}

/**
 * Starts the restore-point question when it is due: once per local storage,
 * and only with administrator rights (without them no restore point can be
 * made, so the question waits for a run that has them). Changes wait behind it.
 */
function askRestorePointIfDue(ctx: OpsContext): void {
  if (ctx.state.restorePoint || !ctx.state.elevated || restorePointAsked(ctx.store)) return;
  ctx.state.restorePoint = askForRestorePoint(ctx).finally(() => {
    ctx.state.restorePoint = undefined;
  });
}

/** Answers when the question and the restore point are over; the change that asked goes on whatever happened. */
export async function offerRestorePoint(ctx: OpsContext): Promise<true> {
  askRestorePointIfDue(ctx);
  await behindRestorePoint(ctx);
  return true;
}

/**
 * The danger question before a danger entry is switched on; true to go ahead. Where the host asks
 * its own (the elevated Windows program, which cannot take the page's yes), the page asks none.
 */
export async function dangerAccepted(ctx: OpsContext, entry: Entry): Promise<boolean> {
  if (!entry.danger || ctx.client.hostConfirmsDanger === true) return true;
  return ctx.confirm({
    title: `${entry.title}?`,
    body: entry.desc,
    confirm: 'Turn it off anyway',
    cancel: 'Cancel',
    danger: true,
  });
}

/**
 * A click on a card's control. Answers whether the page should be drawn
 * again: not when the entry is already busy or a danger question was declined.
 */
export async function entryClicked(ctx: OpsContext, entry: Entry): Promise<boolean> {
  if (ctx.state.busy.has(entry.id)) return false;
  if (entry.kind === 'action') {
    const question = ACTION_QUESTIONS[entry.id];
    // An action that would be refused anyway is refused before the question, not after it.
    if (question && (await refusal(ctx, entry)) === undefined && !(await ctx.confirm({ ...question, danger: true }))) {
      return false;
    }
    await runEntry(ctx, entry);
    return true;
  }
  if (ctx.state.applied.has(entry.id)) {
    await revertEntry(ctx, entry);
    return true;
  }
  if (entry.danger && !(await dangerAccepted(ctx, entry))) return false;
  // Busy from here, so that clicks while the restore point is offered or made wait behind it.
  await settle(ctx, entry, true, undefined, { offer: true });
  return true;
}

/**
 * Runs `work` under the back end's run lock, so that no other program's run (the command line,
 * a second window) interleaves with it; undefined, after saying why, when one is running.
 */
export async function underRunLock<T>(ctx: OpsContext, work: () => Promise<T>): Promise<T | undefined> {
  try {
    await ctx.client.beginBatch();
  } catch (reason) {
    ctx.notify('error', 'Nothing was changed', errorText(reason));
    return undefined;
  }
  try {
    return await work();
  } finally {
    await ctx.client.endBatch().catch(() => undefined);
  }
}

/** Runs a batch's switches one after the other; `steps` is read lazily, each step after the previous one. */
function runBatch(ctx: OpsContext, steps: Iterable<readonly [Entry, boolean]>): Promise<Tally | undefined> {
  return underRunLock(ctx, async () => {
    const tally = newTally();
    for (const [entry, on] of steps) {
      tally.taken += 1;
      if (await settle(ctx, entry, on, tally)) tally.done += 1;
    }
    return tally;
  });
}

const tweakCount = (n: number): string => `${n} tweak${n === 1 ? '' : 's'}`;
const sentences = (...parts: readonly string[]): string => parts.filter((p) => p !== '').join(' ');

/** A summary is a success only when everything went through, an error when nothing did. */
export function summaryKind(tally: Tally): ToastKind {
  if (tally.done === tally.taken) return 'success';
  return tally.done === 0 ? 'error' : 'warn';
}

/** What did not go through: the refused entries by reason, and a pointer to the failures' own notices. */
export function shortfall(tally: Tally): string {
  if (tally.done === tally.taken) return '';
  const refused = [...tally.refused].map(([reason, titles]) => `${reason}: ${titles.join(', ')}.`);
  const refusedCount = [...tally.refused.values()].reduce((sum, titles) => sum + titles.length, 0);
  return sentences(...refused, tally.taken - tally.done > refusedCount ? SOME_FAILED : '');
}

const summary = (tally: Tally, title: string, body = shortfall(tally)): Notice => ({ kind: summaryKind(tally), title, body });

export const applySummary = (tally: Tally, restart: boolean): Notice =>
  summary(tally, `Applied ${tally.done} of ${tweakCount(tally.taken)}`, sentences(shortfall(tally), restart && tally.done > 0 ? 'Some need a restart to finish.' : ''));

export const revertPageSummary = (tally: Tally): Notice => summary(tally, `Reverted ${tweakCount(tally.done)}`);

export const boostSummary = (tally: Tally): Notice =>
  summary(tally, `Applied ${tally.done} of ${tweakCount(tally.taken)}`, tally.done === tally.taken ? 'Restart Fortnite to feel the difference.' : shortfall(tally));

export const revertEverythingSummary = (tally: Tally): Notice => summary(tally, `Reverted ${tally.done} of ${tally.taken}`);

export const profileSummary = (name: string, tally: Tally): Notice =>
  summary(tally, summaryKind(tally) === 'error' ? `Couldn't load "${name}"` : `Loaded "${name}"`);

const switchingOn = (entries: readonly Entry[]) => entries.map((e) => [e, true] as const);
const switchingOff = (entries: readonly Entry[]) => entries.map((e) => [e, false] as const);

/** "Apply recommended on this page". Answers whether the page should be drawn again. */
export async function applyRecommended(ctx: OpsContext, key: PageKey): Promise<boolean> {
  const taken = recommendedToApply(key, ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'All set', 'Every recommended tweak on this page is already on.');
    return false;
  }
  await offerRestorePoint(ctx);
  const tally = await runBatch(ctx, switchingOn(taken));
  if (tally) show(ctx, applySummary(tally, taken.some((e) => e.reboot)));
  return true;
}

/** "Revert all on this page". Answers whether the page should be drawn again. */
export async function revertPage(ctx: OpsContext, key: PageKey): Promise<boolean> {
  const taken = appliedEntriesOnPage(key, ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'Nothing to revert', 'No tweaks on this page are active.');
    return false;
  }
  const tally = await runBatch(ctx, switchingOff(taken));
  if (tally) show(ctx, revertPageSummary(tally));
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
  const tally = await runBatch(ctx, switchingOn(taken));
  if (tally) show(ctx, boostSummary(tally));
  return true;
}

/** Switches a toggle on again although the page holds it on, through the usual switch: its first backup stays the way back. */
export function applyAgain(ctx: OpsContext, entry: Entry, batch: Tally): Promise<boolean> {
  return settle(ctx, entry, true, batch, { again: true });
}

/** Brings the applied toggles to exactly the profile's set, deciding each toggle when its turn comes. */
export async function loadProfile(ctx: OpsContext, profile: Profile): Promise<void> {
  const wanted = new Set(profile.ids);
  // A profile may come from anyone: each danger entry it would switch on is asked about as a click would be.
  for (const entry of TOGGLES) {
    if (entry.danger && wanted.has(entry.id) && !ctx.state.applied.has(entry.id) && !(await dangerAccepted(ctx, entry))) {
      wanted.delete(entry.id);
    }
  }
  await offerRestorePoint(ctx);
  function* steps(): Generator<readonly [Entry, boolean]> {
    for (const entry of TOGGLES) {
      const on = wanted.has(entry.id);
      if (ctx.state.applied.has(entry.id) !== on || ctx.state.busy.has(entry.id)) yield [entry, on];
    }
  }
  const tally = await runBatch(ctx, steps());
  if (tally) show(ctx, profileSummary(profile.name, tally));
}

/** "Revert all" on the settings page: on what the back end holds as on now, not what was read at start. */
export async function revertEverything(ctx: OpsContext): Promise<void> {
  // Without a list (preview mode, a failed call) the held set stands.
  const now = syncedApplied(await ctx.client.listApplied().catch(() => undefined));
  if (now) {
    ctx.state.applied = now;
    writeApplied(ctx.store, now);
  }
  const taken = appliedToggles(ctx.state.applied);
  if (taken.length === 0) {
    ctx.notify('info', 'Nothing to revert', 'No tweaks are active.');
    return;
  }
  const yes = await ctx.confirm({
    title: `Revert ${taken.length} tweak${taken.length > 1 ? 's' : ''}?`,
    body: 'Your original Windows and Fortnite settings will be put back.',
    confirm: 'Revert all',
    cancel: 'Cancel',
    danger: true,
  });
  if (!yes) return;
  const tally = await runBatch(ctx, switchingOff(taken));
  if (tally) show(ctx, revertEverythingSummary(tally));
}

/** "Create" on the settings page: no precheck, no busy mark, no question. */
export async function createRestorePoint(ctx: OpsContext): Promise<void> {
  const failed = await makeRestorePoint(ctx);
  if (failed !== undefined) ctx.notify('error', "Couldn't create restore point", failed);
}
