import { html, type Markup } from './html';
import { icon } from './icons';
import { NAV_GROUPS } from './lists';

export const SPLASH: Markup = html`<div class="splash">
  <img class="splash-logo" src="/logo.png" alt="" width="88" height="88" />
  <div class="spinner" role="progressbar" aria-label="Loading"></div>
</div>`;

export const FRAME: Markup = html`<div class="app">
  <aside class="sidebar">
    <div class="brand">
      <div class="brand-logo"><img src="/logo.png" alt="" width="62" height="62" draggable="false" /></div>
      <p class="brand-name">Kite Zozovovaz</p>
      <p class="brand-tagline">Vuvovod — by Kite Tweaks</p>
      <button type="button" class="btn btn-chat" id="join-discord">${icon('discord', 16)}Join Discord</button>
    </div>
    <div class="search" role="search">${icon('search', 16)}<input class="field" id="search" type="search" placeholder="Search tweaks" aria-label="Search tweaks" aria-keyshortcuts="Control+F /" autocomplete="off" spellcheck="false" /></div>
    <nav class="nav" aria-label="Pages">
      ${NAV_GROUPS.map(
        (group) => html`<div class="nav-group" role="group" aria-label="${group.heading}">
          <p class="nav-heading" aria-hidden="true">${group.heading}</p>
          ${group.items.map(
            (item) => html`<button type="button" class="nav-item" data-nav="${item.key}">${icon(item.icon, 19)}<span>${item.label}</span></button>`,
          )}
        </div>`,
      )}
    </nav>
  </aside>
  <main class="content" id="content"></main>
</div>`;
