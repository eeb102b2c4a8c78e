import type { App } from '../app';
import { batchControl, startBatch } from '../batches';
import { escapeHtml, html, render } from '../html';
import { icon } from '../icons';
import { loadProfile } from '../ops';
import { NAME_MAX, profileLine, withoutProfileAt, withProfile } from '../profiles';
import { transferClick } from '../profile_transfer';
import { readProfiles, writeProfiles } from '../storage';
import { onClick, pageHead } from '../view';

// One profile loads at a time: every Load button is off while one runs.
const LOADING = 'profile-load';

export function drawProfiles(app: App, content: HTMLElement): void {
  const { state, ctx } = app;
  const profiles = readProfiles(ctx.store);
  render(
    content,
    html`${pageHead('Profiles', 'layers', state.elevated)}
    <div class="page-body">
      <p class="blurb">Save the tweaks you have on now as a profile, then switch between setups in one click — for example "Tournament" and "Streaming".</p>
      <form class="card profile-form" novalidate>
        <label class="field-label" for="profile-name">Profile name</label>
        <input class="field" id="profile-name" name="name" type="text" placeholder="e.g. Tournament" maxlength="${NAME_MAX}" required autocomplete="off" spellcheck="false" />
        <button type="submit" class="btn btn-accent">${icon('save', 16)}Save current tweaks</button>
        <button type="button" class="btn btn-outline" id="profile-import">Import</button>
      </form>
      ${profiles.length === 0
        ? html`<div class="empty">${icon('layers', 28)}<p>No profiles yet. Turn on the tweaks you like, then save them above.</p></div>`
        : html`<div class="profile-list">${profiles.map(
            (p, i) => html`<div class="card profile">
              <div class="profile-text">
                <h2 class="profile-name">${p.name}</h2>
                <p class="muted">${profileLine(p)}</p>
              </div>
              <div class="profile-actions">
                <button type="button" class="btn btn-outline btn-sm" data-load="${i}" ${batchControl(state, LOADING)}>Load</button>
                <button type="button" class="btn btn-outline btn-sm" data-export="${i}">Export</button>
                <button type="button" class="icon-btn" data-delete="${i}" title="Delete profile" aria-label="Delete profile">${icon('trash', 18)}</button>
              </div>
            </div>`,
          )}</div>`}
    </div>`,
  );

  const form = content.querySelector<HTMLFormElement>('.profile-form');
  const field = content.querySelector<HTMLInputElement>('#profile-name');
  form?.addEventListener('submit', (e) => {
    e.preventDefault();
    const name = (field?.value ?? '').trim().slice(0, NAME_MAX).trim();
    if (!name) return;
    if (state.applied.size === 0) {
      ctx.notify('warn', 'No tweaks are on', 'Turn some on before saving a profile.');
      return;
    }
    writeProfiles(ctx.store, withProfile(profiles, name, state.applied, new Date()));
    ctx.notify('success', `Saved "${name}"`);
    app.redraw('profiles');
  });

  // On the page's body, drawn anew each time: the content area itself outlives every draw.
  onClick(content, '.page-body', (e) => {
    const button = (e.target as Element).closest<HTMLElement>('[data-export],#profile-import');
    if (button) void transferClick(app, button, profiles);
  });

  for (const button of content.querySelectorAll<HTMLButtonElement>('[data-load]')) {
    const profile = profiles[Number(button.dataset.load)];
    if (!profile) continue;
    button.addEventListener('click', () => {
      void startBatch(state, LOADING, () => loadProfile(ctx, profile).then(() => true)).then((loaded) => {
        if (loaded) app.redraw('profiles');
      });
    });
  }

  for (const button of content.querySelectorAll<HTMLButtonElement>('[data-delete]')) {
    const index = Number(button.dataset.delete);
    const profile = profiles[index];
    if (!profile) continue;
    button.addEventListener('click', () => {
      void ctx
        .confirm({
          title: `Delete "${profile.name}"?`,
          body: escapeHtml('This only deletes the saved profile. Your tweaks stay as they are.'),
          confirm: 'Delete profile',
          cancel: 'Cancel',
          danger: true,
        })
        .then((yes) => {
          if (!yes) return;
          writeProfiles(ctx.store, withoutProfileAt(profiles, index));
          app.redraw('profiles');
          // Focus goes to the profile that took its place, or the one before, or the name field.
          const next = content.querySelector<HTMLElement>(`[data-delete="${Math.min(index, profiles.length - 2)}"]`);
          (next ?? content.querySelector<HTMLElement>('#profile-name'))?.focus();
        });
    });
  }
}
