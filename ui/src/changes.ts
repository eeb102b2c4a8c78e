// What a tweak changes, read from the machine when its card's disclosure is opened, and the
// dashboard's card of applied tweaks that no longer hold.
import './changes.css';
import type { App } from './app';
import { batchControl, startBatch } from './batches';
import { findEntry, type Entry } from './catalogue';
import { errorText, type AppliedCheck, type Client, type Inspection } from './client';
import { html, render, type Markup } from './html';
import { applyAgain, applySummary, newTally, underRunLock, type OpsContext } from './ops';
import { onClick } from './view';

const DASH = '\u2014';

function value(label: string, text: string | null): Markup {
  return html`<span class="change-value">${label} <b>${text ?? DASH}</b></span>`;
}

/** The rows of a tweak: each setting's name, the value before (once switched on), what it sets, now, and its state. */
export function changeRows(inspection: Inspection): Markup {
  if (inspection.rows.length === 0) return html`<p class="changes-note">Nothing this tweak changes exists on this PC.</p>`;
  return html`<ul class="change-rows">${inspection.rows.map(
    (row) => html`<li class="change" data-state="${row.state}">
      <div class="change-setting">${row.setting}</div>
      <div class="change-values">${inspection.applied ? value('Before', row.before) : ''}${value('Sets', row.sets)}${value('Now', row.now)}<span class="change-state">${row.state}</span></div>
    </li>`,
  )}</ul>`;
}

/** Fills an opened disclosure with the tweak's rows as the back end reads them now. */
export async function showChanges(client: Client, details: HTMLDetailsElement): Promise<void> {
  const id = details.dataset.changes ?? '';
  let body = details.querySelector<HTMLElement>('.changes-body');
  if (!body) {
    body = document.createElement('div');
    body.className = 'changes-body';
    details.append(body);
  }
  const asked = String(Number(body.dataset.asked ?? 0) + 1);
  body.dataset.asked = asked;
  body.setAttribute('aria-busy', 'true');
  render(body, html`<p class="changes-note">Reading this PC's settings…</p>`);
  let markup: Markup;
  try {
    markup = changeRows(await client.inspectTweak(id));
  } catch (reason) {
    markup = html`<p class="changes-note">Couldn't read the settings: ${errorText(reason)}</p>`;
  }
  // Only the answer to the latest opening is shown.
  if (body.dataset.asked !== asked) return;
  body.removeAttribute('aria-busy');
  render(body, markup);
}

export interface UndoneView {
  /** Applied tweaks fully in effect. */
  readonly holding: number;
  /** Applied tweaks partly or not at all in effect, in the check's order. */
  readonly undone: readonly Entry[];
  /** Applied tweaks whose settings can't be read back. */
  readonly unchecked: number;
}

/** The check's answer for the toggles the page still holds on; ids it does not know are dropped. */
export function undoneView(checks: readonly AppliedCheck[], applied: ReadonlySet<string>): UndoneView {
  let holding = 0;
  let unchecked = 0;
  const undone: Entry[] = [];
  for (const check of checks) {
    const entry = findEntry(check.id);
    if (entry?.kind !== 'toggle' || !applied.has(entry.id)) continue;
    if (check.effect === 'in effect') holding += 1;
    else if (check.effect === "can't check") unchecked += 1;
    else undone.push(entry);
  }
  return { holding, undone, unchecked };
}

/** "Re-apply": the undone tweaks switched on again one after the other, with one summary. Answers the ones that went through. */
export async function reapply(ctx: OpsContext, entries: readonly Entry[]): Promise<Entry[]> {
  const done: Entry[] = [];
  const tally = await underRunLock(ctx, async () => {
    const tally = newTally();
    for (const entry of entries) {
      tally.taken += 1;
      if (await applyAgain(ctx, entry, tally)) done.push(entry);
    }
    tally.done = done.length;
    return tally;
  });
  if (!tally) return done;
  const summary = applySummary(tally, entries.some((e) => e.reboot));
  ctx.notify(summary.kind, summary.title, summary.body ?? '');
  return done;
}

const tweaks = (n: number): string => `${n} tweak${n === 1 ? '' : 's'}`;

export function undoneTitle(view: UndoneView): string {
  const n = view.undone.length;
  if (n > 0) return `${tweaks(n)} ${n === 1 ? 'was' : 'were'} undone by Windows or another program`;
  return view.holding === 1 ? 'Your 1 tweak is in effect' : `All ${tweaks(view.holding)} in effect`;
}

function undoneCard(view: UndoneView, reapplying: Markup): Markup {
  const undone = view.undone.length > 0;
  return html`<div class="card undone${undone ? ' warn' : ''}">
    <div class="undone-text">
      <h2 class="undone-title">${undoneTitle(view)}</h2>
      ${undone ? html`<p class="muted undone-names">${view.undone.map((e) => e.title).join(', ')}</p>` : ''}
      ${view.unchecked ? html`<p class="muted">${tweaks(view.unchecked)} can't be checked on this PC.</p>` : ''}
    </div>
    ${undone ? html`<button type="button" class="btn btn-accent" data-act="reapply" ${reapplying}>Re-apply</button>` : ''}
  </div>`;
}

/** Draws the dashboard's card (its #undone) from the check made after start-up; nothing while no tweak it knows is on. */
export function drawUndone(app: App, dashboard: ParentNode): void {
  const { state } = app;
  const target = dashboard.querySelector<HTMLElement>('#undone');
  if (!target) return;
  const view = undoneView(state.checked ?? [], state.applied);
  if (view.holding + view.undone.length + view.unchecked === 0) {
    render(target, html``);
    return;
  }
  render(target, undoneCard(view, batchControl(state, 'reapply')));
  onClick(target, '[data-act="reapply"]', () => {
    void startBatch(state, 'reapply', () => reapply(app.ctx, view.undone)).then((done) => {
      if (!done) return;
      // The back end answered that it set them again.
      const fixed = new Set(done.map((e) => e.id));
      state.checked = (state.checked ?? []).map((c) => (fixed.has(c.id) ? { id: c.id, effect: 'in effect' } : c));
      app.redraw('dashboard');
    });
  });
}
