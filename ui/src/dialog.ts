import { html, render, trusted, type Markup } from './html';
import type { DialogOptions } from './ops';

// The dialog open now, so that a new one can end it before taking its place.
let closeOpen: ((answer: boolean) => void) | undefined;

/** The dialog's markup; the title, the body and the button labels are text. */
export function dialogMarkup({ title, body, confirm = 'Confirm', cancel = 'Cancel', danger }: DialogOptions): Markup {
  const described = body ? trusted(' aria-describedby="dialog-body"') : '';
  const text = body ? html`<p class="dialog-body" id="dialog-body">${body}</p>` : '';
  const no = cancel ? html`<button type="button" class="btn btn-plain" data-answer="no">${cancel}</button>` : '';
  return html`<div class="backdrop"><div class="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-title"${described}><h2 class="dialog-title" id="dialog-title">${title}</h2>${text}<div class="dialog-buttons">${no}<button type="button" class="btn ${danger ? 'btn-danger' : 'btn-accent'}" data-answer="yes">${confirm}</button></div></div></div>`;
}

export function confirmDialog(options: DialogOptions): Promise<boolean> {
  closeOpen?.(false);
  const holder = document.getElementById('modal-root');
  if (!holder) return Promise.resolve(false);
  const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;

  render(holder, dialogMarkup(options));
  const backdrop = holder.querySelector<HTMLElement>('.backdrop');
  const buttons = [...holder.querySelectorAll<HTMLButtonElement>('button[data-answer]')];
  const yesButton = holder.querySelector<HTMLButtonElement>('button[data-answer="yes"]');
  yesButton?.focus();

  return new Promise<boolean>((resolve) => {
    const finish = (answer: boolean): void => {
      closeOpen = undefined;
      document.removeEventListener('keydown', onKey, true);
      holder.replaceChildren();
      if (opener?.isConnected) opener.focus();
      resolve(answer);
    };
    const onKey = (e: KeyboardEvent): void => {
      if (e.key === 'Escape' || e.key === 'Enter') {
        e.preventDefault();
        e.stopPropagation();
        // Enter presses the focused button; with neither focused, it confirms.
        finish(e.key === 'Enter' && (document.activeElement as HTMLElement | null)?.dataset.answer !== 'no');
      } else if (e.key === 'Tab') {
        // Focus stays among the dialog's buttons while it is open.
        e.preventDefault();
        const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
        const step = e.shiftKey ? -1 : 1;
        const next = buttons[(at + step + buttons.length) % buttons.length] ?? yesButton;
        next?.focus();
      }
    };
    closeOpen = finish;
    document.addEventListener('keydown', onKey, true);
    // Only a click that both starts and ends on the backdrop cancels; a drag out of the dialog does not,
    // nor the second click of the double click that opened it.
    let pressedOutside = false;
    backdrop?.addEventListener('mousedown', (e) => {
      pressedOutside = e.target === backdrop;
    });
    backdrop?.addEventListener('click', (e) => {
      if (e.target === backdrop && pressedOutside && e.detail < 2) finish(false);
    });
    for (const button of buttons) {
      button.addEventListener('click', () => finish(button.dataset.answer === 'yes'));
    }
  });
}
