import { html, type Markup } from './html';
import { icon, type IconName } from './icons';

export function pageHead(title: string, iconName: IconName, elevated: boolean): Markup {
  return html`<header class="page-head">
    <h1 class="page-title">${icon(iconName, 24)}<span>${title}</span></h1>
    <span class="pill ${elevated ? 'pill-ok' : 'pill-warn'}"><span class="dot"></span>${elevated ? 'Running as admin' : 'Not running as admin'}</span>
  </header>`;
}

export function sectionTitle(text: string): Markup {
  return html`<h2 class="section-title"><span>${text}</span></h2>`;
}


// Runs the handler on a click of the element the selector finds below root, if there is one.
export function onClick(root: ParentNode, selector: string, handler: (event: Event) => void): void {
  root.querySelector(selector)?.addEventListener('click', handler);
}
