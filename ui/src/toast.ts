import { html, render } from './html';
import { icon, type IconName } from './icons';
import { onClick } from './view';
import type { ToastKind } from './ops';

export const TOAST_STAY_MS: Readonly<Record<ToastKind, number>> = { error: 6000, success: 3800, warn: 3800, info: 3800 };
export const TOAST_LEAVE_MS = 250;
/** Notices on screen at once; the oldest leaves to make room, so the newest is always in view. */
export const TOAST_LIMIT = 3;

const TOAST_ICONS: Readonly<Record<ToastKind, IconName>> = { error: 'x', success: 'check', warn: 'alert', info: 'info' };

function leave(toast: Element): void {
  if (toast.classList.contains('leaving')) return;
  toast.classList.add('leaving');
  setTimeout(() => toast.remove(), TOAST_LEAVE_MS);
}

let band: ResizeObserver | undefined;
let bandHeight = 0;

/**
 * The content area leaves the notices a band of their height at its foot, so that they
 * cover no control. A focused control that a growing band pushes out of view is brought
 * back; the scroll is left alone otherwise, also when the band shrinks again.
 */
function keepBand(region: HTMLElement): void {
  band ??= new ResizeObserver(() => {
    const height = region.offsetHeight ? region.offsetHeight + 28 : 0;
    const grew = height - bandHeight;
    bandHeight = height;
    document.documentElement.style.setProperty('--notices', `${height}px`);
    const focused = document.activeElement;
    const content = document.getElementById('content');
    if (grew <= 0 || !content || !(focused instanceof HTMLElement) || !content.contains(focused)) return;
    const seen = focused.getBoundingClientRect();
    const bottom = content.getBoundingClientRect().bottom;
    if (seen.bottom > bottom && seen.top < bottom + grew) focused.scrollIntoView({ block: 'nearest' });
  });
  band.observe(region);
}

export function showToast(kind: ToastKind, title: string, body = ''): void {
  const region = document.getElementById('toasts');
  if (!region) return;
  keepBand(region);
  const toast = document.createElement('div');
  toast.className = `toast toast-${kind}`;
  render(
    toast,
    html`<span class="toast-icon">${icon(TOAST_ICONS[kind], 14)}</span><div class="toast-text"><strong class="toast-title">${title}</strong>${body ? html`<span class="toast-body">${body}</span>` : ''}</div><button type="button" class="icon-btn toast-close" aria-label="Dismiss" title="Dismiss">${icon('x', 12)}</button>`,
  );
  onClick(toast, '.toast-close', () => leave(toast));
  region.append(toast);
  for (const old of [...region.querySelectorAll('.toast:not(.leaving)')].slice(0, -TOAST_LIMIT)) leave(old);
  setTimeout(() => leave(toast), TOAST_STAY_MS[kind]);
}
