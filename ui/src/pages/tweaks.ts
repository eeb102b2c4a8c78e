import type { App } from '../app';
import { batchControl, startBatch } from '../batches';
import { CATALOGUE, findEntry, type Entry, type PageKey } from '../catalogue';
import { showChanges } from '../changes';
import { errorText } from '../client';
import { pingLines } from '../format';
import { fragment, html, render } from '../html';
import { icon } from '../icons';
import { appliedOnPage, isPageKey, PAGE_ICONS, pageGroups, pageToggles } from '../lists';
import { applyRecommended, entryClicked, revertPage } from '../ops';
import type { NavKey, UiState } from '../state';
import { onClick, pageHead, sectionTitle } from '../view';

const WARNING =
  "These change system power and GPU settings. They're all reversible here, but only use them if you know what they do.";

// Busy controls are marked with aria-disabled rather than disabled, so that a
// control operated from the keyboard keeps its focus while it waits.
function control(entry: Entry, state: UiState) {
  const busy = state.busy.has(entry.id);
  if (entry.kind === 'action') {
    return html`<button type="button" class="btn btn-outline btn-sm" data-entry="${entry.id}" aria-disabled="${busy ? 'true' : 'false'}">${busy ? 'Running…' : 'Run'}</button>`;
  }
  const on = state.applied.has(entry.id);
  return html`<button type="button" class="switch" role="switch" aria-checked="${on ? 'true' : 'false'}" aria-label="${entry.title}" data-entry="${entry.id}" aria-disabled="${busy ? 'true' : 'false'}"><span class="knob"></span></button>`;
}

/** An entry's card; `where` names its page, for a card shown away from it. */
export function card(entry: Entry, state: UiState, where = '') {
  const on = entry.kind === 'toggle' && state.applied.has(entry.id);
  return html`<article class="card tweak${on ? ' on' : ''}" data-card="${entry.id}">
    <div class="tweak-text">
      <h3 class="tweak-title">${entry.title}</h3>
      <p class="tweak-desc">${entry.desc}</p>
      <div class="tags">
        ${where ? html`<span class="tag tag-dim tag-page">${where}</span>` : ''}
        <span class="tag tag-impact">${entry.impact}</span>
        ${entry.admin ? html`<span class="tag tag-dim">Admin</span>` : ''}
        ${entry.reboot ? html`<span class="tag tag-dim">Restart needed</span>` : ''}
        ${entry.danger ? html`<span class="tag tag-danger">Security trade-off</span>` : ''}
      </div>
      ${entry.kind === 'toggle' ? html`<details class="tweak-desc" data-changes="${entry.id}"><summary>What this changes</summary></details>` : ''}
    </div>
    <div class="tweak-control">${control(entry, state)}</div>
  </article>`;
}

function toolbarCount(key: PageKey, state: UiState) {
  return html`<b>${appliedOnPage(key, state.applied)}</b> of ${pageToggles(key).length} tweaks on`;
}

function pingCard() {
  return html`<div class="card ping-card">
    <div class="ping-text">
      <h3 class="ping-title">Latency check</h3>
      <p class="muted">Pings Cloudflare 10 times to measure your connection's delay and stability.</p>
    </div>
    <div class="ping-result" aria-live="polite"><span class="ping-idle">—</span></div>
    <button type="button" class="btn btn-outline" data-act="ping">Run test</button>
  </div>`;
}

export function drawTweakPage(app: App, content: HTMLElement, key: PageKey): void {
  const page = CATALOGUE[key];
  const { state } = app;
  render(
    content,
    html`${pageHead(page.title, PAGE_ICONS[key], state.elevated)}
    <div class="page-body">
      ${page.warning ? html`<div class="banner" role="note">${icon('alert', 18)}<span>${WARNING}</span></div>` : ''}
      <p class="blurb">${page.blurb}</p>
      <div class="toolbar">
        <span class="toolbar-count">${toolbarCount(key, state)}</span>
        ${page.warning ? '' : html`<button type="button" class="btn btn-outline btn-sm" data-act="recommended" ${batchControl(state, `recommended:${key}`)}>${icon('sparkle', 14)}Apply recommended on this page</button>`}
      </div>
      ${pageGroups(key).map(
        (group) => html`<section class="group">
          <h2 class="group-title">${group.name}</h2>
          <div class="cards">${group.entries.map((e) => card(e, state))}</div>
        </section>`,
      )}
      ${key === 'network' ? html`${sectionTitle('Connection test')}${pingCard()}` : ''}
      <div class="page-foot"><button type="button" class="btn btn-plain" data-act="revert-page" ${batchControl(state, `revert-page:${key}`)}>Revert all on this page</button></div>
    </div>`,
  );

  wireCards(app, key, content);
  const redrawIfChanged = (changed: boolean | undefined): void => {
    if (changed) app.redraw(key);
  };
  onClick(content, '[data-act="recommended"]', () => {
    void startBatch(state, `recommended:${key}`, () => applyRecommended(app.ctx, key)).then(redrawIfChanged);
  });
  onClick(content, '[data-act="revert-page"]', () => {
    void startBatch(state, `revert-page:${key}`, () => revertPage(app.ctx, key)).then(redrawIfChanged);
  });

  const ping = content.querySelector<HTMLButtonElement>('[data-act="ping"]');
  const result = content.querySelector<HTMLElement>('.ping-result');
  if (ping && result) {
    ping.addEventListener('click', () => {
      ping.disabled = true;
      render(result, html`<span class="ping-idle">Testing…</span>`);
      app.client
        .ping('1.1.1.1')
        .then(
          (stats) => {
            const lines = pingLines(stats);
            render(result, html`<span class="ping-avg">${lines.avg}</span><span class="ping-range">${lines.range}</span>`);
          },
          (reason: unknown) => {
            render(result, html`<span class="ping-idle">Test failed</span>`);
            app.ctx.notify('error', 'Ping failed', errorText(reason));
          },
        )
        .finally(() => {
          ping.disabled = false;
        });
    });
  }
}

export function wireCards(app: App, key: NavKey, root: ParentNode): void {
  // The rows are read when the disclosure is opened, never when the card is drawn.
  for (const details of root.querySelectorAll<HTMLDetailsElement>('[data-changes]')) {
    details.addEventListener('toggle', () => {
      if (details.open) void showChanges(app.client, details);
    });
  }
  for (const control of root.querySelectorAll<HTMLButtonElement>('[data-entry]')) {
    const entry = findEntry(control.dataset.entry ?? '');
    if (!entry) continue;
    control.addEventListener('click', () => {
      void entryClicked(app.ctx, entry).then((changed) => {
        if (changed) app.redraw(key);
      });
    });
  }
}

/** Draws one card and the toolbar count again from the state, without drawing the page. */
export function refreshEntry(app: App, content: HTMLElement, key: NavKey, id: string): void {
  const entry = findEntry(id);
  const old = content.querySelector<HTMLElement>(`[data-card="${CSS.escape(id)}"]`);
  if (!entry || !old) return;
  const focused = old.contains(document.activeElement);
  const fresh = fragment(card(entry, app.state, old.querySelector('.tag-page')?.textContent ?? ''));
  wireCards(app, key, fresh);
  const control = fresh.querySelector<HTMLElement>('[data-entry]');
  old.replaceWith(fresh);
  // A control operated from the keyboard keeps the focus through its own redraw.
  if (focused) control?.focus();
  const count = content.querySelector<HTMLElement>('.toolbar-count');
  if (count && isPageKey(key)) render(count, toolbarCount(key, app.state));
}
