import './style.css';
import type { App } from './app';
import { createClient, errorText } from './client';
import { confirmDialog } from './dialog';
import { FRAME, SPLASH } from './frame';
import { render } from './html';
import { installInputSuppression } from './input';
import { isPageKey, syncedApplied } from './lists';
import type { OpsContext } from './ops';
import { drawDashboard } from './pages/dashboard';
import { drawProfiles } from './pages/profiles';
import { drawSearch, searchEntries } from './pages/search';
import { drawSettings } from './pages/settings';
import { drawTweakPage, refreshEntry } from './pages/tweaks';
import { createState, type NavKey } from './state';
import { pageStorage, readApplied, writeApplied } from './storage';
import { showToast } from './toast';
import { onClick } from './view';

const NAME = 'Kite Vuvovod Zozovovaz';
// The invite page is a build setting; without one, the chat service's home page.
const DISCORD_URL = import.meta.env.VITE_DISCORD_URL || 'https://discord.com/';

const client = createClient();
const store = pageStorage();
const state = createState(readApplied(store));

const content = (): HTMLElement | null => document.getElementById('content');

const ctx: OpsContext = {
  client,
  state,
  store,
  notify: showToast,
  confirm: confirmDialog,
  busyChanged(id) {
    const el = content();
    if (el && (isPageKey(state.page) || state.page === 'search')) refreshEntry(app, el, state.page, id);
  },
};

function draw(key: NavKey, el: HTMLElement): void {
  if (key === 'dashboard') drawDashboard(app, el);
  else if (key === 'profiles') drawProfiles(app, el);
  else if (key === 'settings') drawSettings(app, el);
  else if (key === 'search') drawSearch(app, el);
  else drawTweakPage(app, el, key);
}

function navigate(key: NavKey): void {
  const el = content();
  if (!el) return;
  state.page = key;
  for (const item of document.querySelectorAll<HTMLElement>('[data-nav]')) {
    const active = item.dataset.nav === key;
    item.classList.toggle('active', active);
    if (active) item.setAttribute('aria-current', 'page');
    else item.removeAttribute('aria-current');
  }
  el.scrollTop = 0;
  draw(key, el);
}

function redraw(key: NavKey): void {
  const el = content();
  if (!el || state.page !== key) return;
  // Keep the reader's place: scroll position and the focused control survive the redraw.
  const focused = document.activeElement instanceof HTMLElement && el.contains(document.activeElement)
    ? document.activeElement
    : null;
  const focusKey = focused?.dataset.entry ?? focused?.dataset.act;
  const scroll = el.scrollTop;
  draw(key, el);
  el.scrollTop = scroll;
  if (focusKey) {
    const esc = CSS.escape(focusKey);
    el.querySelector<HTMLElement>(`[data-entry="${esc}"], [data-act="${esc}"]`)?.focus();
  }
}

const app: App = { client, state, ctx, navigate, redraw };

function wireTitleBar(): void {
  document.body.classList.toggle('preview', !client.desktop);
  const ignore = (): void => undefined;
  onClick(document, '#win-min', () => void client.minimize().catch(ignore));
  onClick(document, '#win-max', () => void client.toggleMaximize().catch(ignore));
  onClick(document, '#win-close', () => void client.close().catch(ignore));
  document.querySelector('.titlebar')?.addEventListener('mousedown', (event) => {
    const e = event as MouseEvent;
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (e.target.closest('button, a, input, select, textarea') || !e.target.closest('[data-kite-drag-region]')) return;
    // The second press of a double click toggles maximise instead of starting a drag.
    void (e.detail === 2 ? client.toggleMaximize() : client.startDragging()).catch(ignore);
  });
}

// The page the search was started from, shown again when the search is left.
let before: NavKey = 'dashboard';

/** Leaves the search: an empty field and the page it was started from, or `key`. */
function endSearch(field: HTMLInputElement, key: NavKey = before): void {
  field.value = state.query = '';
  navigate(key);
}

function wireSearch(field: HTMLInputElement): void {
  field.addEventListener('input', () => {
    if (state.page !== 'search') before = state.page;
    state.query = field.value;
    if (field.value.trim()) navigate('search');
    else endSearch(field);
  });
  const leave = (e: KeyboardEvent): void => {
    e.preventDefault();
    if (state.query) endSearch(field);
    document.querySelector<HTMLElement>('.nav-item.active')?.focus();
  };
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      leave(e);
    } else if (e.key === 'Enter') {
      // The first match on its own page, in view and focused, ready for Space.
      const hit = searchEntries(field.value)[0];
      if (!hit) return;
      // The key is spent here: it must not press the control that takes the focus.
      e.preventDefault();
      endSearch(field, hit.page);
      const control = content()?.querySelector<HTMLElement>(`[data-entry="${CSS.escape(hit.entry.id)}"]`);
      control?.focus();
      control?.closest('.card')?.scrollIntoView({ block: 'center' });
    }
  });
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || document.getElementById('modal-root')?.childElementCount) return;
    // Escape among the results leaves the search as it does in the field.
    if (e.key === 'Escape' && state.page === 'search') {
      leave(e);
      return;
    }
    // Ctrl+F, or "/" outside a text field, as in the browsers and editors players know.
    const typing = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement;
    const find = ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') || (e.key === '/' && !typing);
    if (!find) return;
    e.preventDefault();
    field.focus();
    field.select();
  });
}

function drawFrame(root: HTMLElement): void {
  render(root, FRAME);
  const field = root.querySelector<HTMLInputElement>('#search');
  for (const item of root.querySelectorAll<HTMLElement>('[data-nav]')) {
    item.addEventListener('click', () => (field ? endSearch(field, item.dataset.nav as NavKey) : navigate(item.dataset.nav as NavKey)));
  }
  if (field) wireSearch(field);
  onClick(root, '#join-discord', () => {
    void client.openUrl(DISCORD_URL).catch((reason: unknown) => showToast('error', "Couldn't open the link", errorText(reason)));
  });
}

async function start(): Promise<void> {
  document.title = NAME;
  const titleText = document.querySelector('.titlebar-text');
  if (titleText) titleText.textContent = NAME;
  installInputSuppression(document);
  wireTitleBar();
  // A link the host opened for the page (window.open, a caught link) that no program took.
  window.addEventListener('kite-link-failed', (event) => {
    showToast('error', "Couldn't open the link", String((event as CustomEvent<unknown>).detail));
  });
  const root = document.getElementById('root');
  if (!root) return;
  render(root, SPLASH);

  // Both questions are asked at once; the frame waits for the two answers.
  let unlisted: string | undefined;
  const [synced, elevated] = await Promise.all([
    // Without a list (preview mode, a failed call) the stored set stands; a failure is said once,
    // since the switches may then show tweaks as off that are on.
    client.listApplied().then(syncedApplied).catch((reason: unknown) => {
      unlisted = errorText(reason);
      return undefined;
    }),
    client.isElevated().then((answer) => answer === true).catch(() => false),
  ]);
  if (synced) {
    state.applied = synced;
    writeApplied(store, synced);
  }
  state.elevated = elevated;

  drawFrame(root);
  navigate(state.page);
  if (unlisted !== undefined) showToast('error', "Couldn't tell which tweaks are on", unlisted);

  // Whether the applied tweaks still hold: read-only, shown on the dashboard once answered.
  client.checkApplied().then(
    (checked) => {
      state.checked = checked;
      redraw('dashboard');
    },
    () => undefined,
  );

  client.systemInfo().then(
    (sys) => {
      state.sys = sys;
    },
    (reason: unknown) => {
      state.sys = { error: errorText(reason) };
    },
  ).finally(() => redraw('dashboard'));
}

void start();
