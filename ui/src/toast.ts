import { html, render } from './html';
import { icon } from './icons';
import type { ToastKind } from './ops';

export const TOAST_STAY_MS: Readonly<Record<ToastKind, number>> = { error: 6000, success: 3800, warn: 3800, info: 3800 };
export const TOAST_LEAVE_MS = 250;

const TOAST_ICONS: Readonly<Record<ToastKind, string>> = { error: 'x', success: 'check', warn: 'alert', info: 'info' };

export function showToast(kind: ToastKind, title: string, body = ''): void {
  const region = document.getElementById('toasts');
  if (!region) return;
  const toast = document.createElement('div');
  toast.className = `toast toast-${kind}`;
  render(
    toast,
    html`<span class="toast-icon">${icon(TOAST_ICONS[kind], 14)}</span><div class="toast-text"><strong class="toast-title">${title}</strong>${body ? html`<span class="toast-body">${body}</span>` : ''}</div>`,
  );
  region.append(toast);
  setTimeout(() => {
    toast.classList.add('leaving');
    setTimeout(() => toast.remove(), TOAST_LEAVE_MS);
  }, TOAST_STAY_MS[kind]);
}
