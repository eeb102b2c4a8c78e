import type { App } from '../app';
import { batchControl, startBatch } from '../batches';
import { html, render } from '../html';
import { createRestorePoint, revertEverything } from '../ops';
import { onClick, pageHead, sectionTitle } from '../view';

export const VERSION = __KITE_VERSION__;

function safetyCard(title: string, text: string, button: ReturnType<typeof html>) {
  return html`<article class="card tweak">
    <div class="tweak-text"><h3 class="tweak-title">${title}</h3><p class="tweak-desc">${text}</p></div>
    <div class="tweak-control">${button}</div>
  </article>`;
}

export function drawSettings(app: App, content: HTMLElement): void {
  const { ctx } = app;
  render(
    content,
    html`${pageHead('Settings', 'settings', app.state.elevated)}
    <div class="page-body">
      ${sectionTitle('Safety')}
      <div class="cards">
        ${safetyCard(
          'Create a restore point',
          'Saves a Windows snapshot you can roll back to from System Restore. Windows allows one every 24 hours.',
          html`<button type="button" class="btn btn-outline" data-act="restore-point">Create</button>`,
        )}
        ${safetyCard(
          'Revert everything',
          'Turns off every tweak Kite Zozovovaz has applied on this PC and restores your original settings.',
          html`<button type="button" class="btn btn-danger-outline" data-act="revert-all" ${batchControl(app.state, 'revert-everything')}>Revert all</button>`,
        )}
      </div>
      <p class="muted version">Kite Vuvovod Zozovovaz v${VERSION}</p>
    </div>`,
  );

  const create = content.querySelector<HTMLButtonElement>('[data-act="restore-point"]');
  create?.addEventListener('click', () => {
    create.disabled = true;
    void createRestorePoint(ctx).finally(() => {
      create.disabled = false;
    });
  });
  onClick(content, '[data-act="revert-all"]', () => {
    void startBatch(app.state, 'revert-everything', () => revertEverything(ctx));
  });
}
