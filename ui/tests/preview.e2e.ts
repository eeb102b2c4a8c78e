// The built page opened in a plain browser: canned answers, notices, input
// suppression and the frame's accessibility.
import { describe, expect, it } from 'vitest';
import { ALL_ENTRIES, CATALOGUE, TOGGLES, type Entry } from '../src/catalogue';
import { go, openPage, started, toastTitles, useSession } from './harness';

const session = useSession();

describe('preview mode', () => {
  it('starts with the splash, shows canned answers, and keeps the stored applied set', async () => {
    // The canned system record comes 700 ms after it is asked for, on the page's paused clock.
    const { page, errors, requests } = await openPage(session, {
      storage: { 'kite-applied': '["game_mode","nagle_off","restore_point"]' },
      pausedClock: true,
    });
    await started(page);
    expect(await page.title()).toBe('Kite Vuvovod Zozovovaz');
    expect(await page.locator('.titlebar-text').textContent()).toBe('Kite Vuvovod Zozovovaz');
    expect(await page.locator('.sys-card.loading').count()).toBe(3);
    expect(await page.locator('.sys-card.loading').first().innerText()).toContain('Detecting GPU…');
    await page.clock.runFor(699);
    expect(await page.locator('.sys-card.loading').count()).toBe(3);
    await page.clock.runFor(1);
    await page.getByText('AMD Ryzen 7 5800X3D').waitFor();
    const cards = (await page.locator('.sys-card').allInnerTexts()).map((t) => t.replace(/\n+/g, '\n'));
    expect(cards).toEqual([
      'NVIDIA GeForce RTX 4070\nVRAM: 12 GB\nWindows 11 Pro 23H2',
      'AMD Ryzen 7 5800X3D\nCores: 8 · Threads: 16\n3.4 GHz base',
      'System memory\nUsed: 11.6 GB of 32.0 GB\n20.4 GB free',
    ]);
    // Two toggles on; the actions count among all entries, not in the share.
    expect(await page.locator('.stat-num').allTextContents()).toEqual(
      ['2', String(ALL_ENTRIES.length), `${Math.round(200 / TOGGLES.length)}%`]);
    expect(await page.locator('.pill').textContent()).toBe('Running as admin');

    // The title-bar buttons are hidden but keep their place.
    for (const id of ['#win-min', '#win-max', '#win-close']) {
      const button = page.locator(id);
      expect(await button.isVisible()).toBe(false);
      expect((await button.boundingBox())?.width).toBe(46);
    }
    expect(requests.filter((p) => /\/window-/.test(p))).toEqual([]);
    expect(requests.some((p) => /sora-latin-\d00-normal-[\w-]+\.woff2$/.test(p))).toBe(true);
    expect(errors).toEqual([]);
  });

  it('starts with an empty set when kite-applied is not JSON', async () => {
    const { page } = await openPage(session, { storage: { 'kite-applied': '[game_mode' } });
    await started(page);
    expect(await page.locator('.stat-num').allTextContents()).toEqual(['0', String(ALL_ENTRIES.length), '0%']);
  });

  it('draws the sidebar in three groups and marks the page shown', async () => {
    const { page } = await openPage(session);
    await started(page);
    expect(await page.locator('.nav-heading').allTextContents()).toEqual(['Main', 'Advanced', 'System']);
    expect(await page.locator('.nav-item').allInnerTexts()).toEqual([
      'Dashboard', 'Performance', 'Rendering', 'GPU', 'Network', 'Input',
      'Memory', 'Audio', 'Background', 'Privacy', 'Extreme', 'Profiles', 'Settings',
    ]);
    await go(page, 'Input');
    expect(await page.locator('.nav-item[aria-current="page"]').textContent()).toBe('Input');
    expect(await page.locator('.toolbar-count').textContent()).toBe('0 of 11 tweaks on');
    expect(await page.locator('.page-title').textContent()).toBe('Input');
    await go(page, 'GPU');
    expect(await page.locator('.page-title svg path').count()).toBeGreaterThan(0);
    await go(page, 'Extreme');
    expect(await page.locator('.banner').textContent()).toContain("They're all reversible here");
    expect(await page.getByRole('button', { name: 'Apply recommended on this page' }).count()).toBe(0);
  });

  it('exposes every switch with its title and checked state, and a polite notice region', async () => {
    const { page } = await openPage(session, { storage: { 'kite-applied': '["game_mode"]' } });
    await started(page);
    expect(await page.locator('#toasts').getAttribute('aria-live')).toBe('polite');
    await go(page, 'Performance');
    const toggles = CATALOGUE.performance.tweaks.filter((e: Entry) => e.kind === 'toggle');
    expect(await page.getByRole('switch').count()).toBe(toggles.length);
    for (const e of toggles) {
      const sw = page.getByRole('switch', { name: e.title, exact: true });
      expect(await sw.getAttribute('aria-checked')).toBe(e.id === 'game_mode' ? 'true' : 'false');
    }
    // Focus is drawn as the accent ring when reached from the keyboard.
    await page.getByRole('switch').first().focus();
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const s = getComputedStyle(document.activeElement as Element);
      return [s.outlineStyle, s.outlineWidth, s.outlineColor];
    });
    expect(ring).toEqual(['solid', '2px', 'rgb(0, 229, 255)']);

    // Switched from the keyboard, the redrawn page gives focus back to the same switch.
    const gameMode = page.getByRole('switch', { name: 'Windows Game Mode', exact: true });
    await gameMode.focus();
    await page.keyboard.press('Space');
    await expect.poll(() => gameMode.getAttribute('aria-checked')).toBe('false');
    await page.getByText('Switched off: Windows Game Mode').waitFor();
    expect(await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.entry)).toBe('game_mode');
  });

  it('swallows reload and developer keys, and keeps the context menu only in text fields', async () => {
    const { page } = await openPage(session);
    await started(page);
    // Capturing on the window sees every event first; its outcome is read once dispatch is over.
    await page.evaluate(() => {
      const w = window as unknown as { events: Event[]; marker: number };
      w.marker = 42;
      w.events = [];
      window.addEventListener('keydown', (e) => w.events.push(e), true);
      window.addEventListener('contextmenu', (e) => w.events.push(e), true);
    });
    for (const key of ['F5', 'F12', 'Control+Shift+I', 'Control+r', 'Control+u', 'a']) await page.keyboard.press(key);
    await page.locator('.page-title').click({ button: 'right' });
    await go(page, 'Profiles');
    await page.getByLabel('Profile name').click({ button: 'right' });
    const seen = await page.evaluate(() =>
      (window as unknown as { events: Event[] }).events
        .map((e) => `${e instanceof KeyboardEvent ? e.key : 'menu'}:${e.defaultPrevented}`)
        .filter((s) => !/^(Control|Shift):/.test(s)),
    );
    expect(seen).toEqual(['F5:true', 'F12:true', 'I:true', 'r:true', 'u:true', 'a:false', 'menu:true', 'menu:false']);
    expect(await page.evaluate(() => (window as unknown as { marker: number }).marker)).toBe(42);
  });
});

describe('clicks while the restore point is made', () => {
  it('switches nothing before it is made, and each switch once after', async () => {
    // The canned answers come on the page's paused clock: 900 ms for the restore point, 450 ms
    // for a switch-on.
    const { page, errors } = await openPage(session, { pausedClock: true });
    await started(page);
    // Every notice as it comes, also those that have already left.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) if (n instanceof HTMLElement) seen.push(n.querySelector('.toast-title')?.textContent ?? '');
      }).observe(document.getElementById('toasts')!, { childList: true });
    });
    await go(page, 'Performance');
    const gameMode = page.getByRole('switch', { name: 'Windows Game Mode', exact: true });
    await gameMode.click();
    await page.getByRole('dialog').getByRole('button', { name: 'Create restore point' }).click();
    await gameMode.click({ force: true });
    await page.getByRole('switch', { name: 'High Performance power plan', exact: true }).click();
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual(['Creating restore point…']);
    await page.clock.runFor(900);
    await page.getByText('Restore point created').waitFor();
    const powerPlan = page.getByText('Switched on: High Performance power plan');
    for (let step = 0; step < 10 && !(await powerPlan.isVisible()); ++step) await page.clock.runFor(450);
    await powerPlan.waitFor();
    await page.clock.runFor(1000); // a second switch-on of Game Mode would have answered by now
    expect(await page.evaluate(() => (window as unknown as { seen: string[] }).seen)).toEqual([
      'Creating restore point…',
      'Restore point created',
      'Switched on: Windows Game Mode',
      'Switched on: High Performance power plan',
    ]);
    expect(errors).toEqual([]);
  });
});

describe('notices', () => {
  it('keeps errors 6000 ms and others 3800 ms, each leaving over 250 ms, newest lowest', async () => {
    const { page } = await openPage(session);
    await started(page);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await go(page, 'Performance');
    await page.getByRole('button', { name: 'Revert all on this page' }).click();
    await go(page, 'Settings');
    await page.getByRole('button', { name: 'Revert all' }).click();
    expect(await toastTitles(page)).toEqual(['Nothing to revert', 'Nothing to revert']);
    const [first, second] = await page.locator('.toast').all();
    expect((await second!.boundingBox())!.y).toBeGreaterThan((await first!.boundingBox())!.y);
    expect(await page.locator('.toast-body').allTextContents()).toEqual(['No tweaks on this page are active.', 'No tweaks are active.']);

    await page.clock.runFor(3799);
    expect(await page.locator('.toast.leaving').count()).toBe(0);
    await page.clock.runFor(2);
    expect(await page.locator('.toast.leaving').count()).toBe(2);
    await page.clock.runFor(247);
    expect(await page.locator('.toast').count()).toBe(2);
    await page.clock.runFor(3);
    expect(await page.locator('.toast').count()).toBe(0);
  });

  it('keeps two error notices for 6000 ms and shows a title-only notice without a body', async () => {
    const { page } = await openPage(session, { host: { elevated: false }, storage: { 'kite-rp-asked': '1' } });
    await started(page);
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 60_000);
    await go(page, 'Performance');
    const admins = CATALOGUE.performance.tweaks.filter((e) => e.kind === 'toggle' && e.admin).slice(0, 2);
    for (const e of admins) await page.getByRole('switch', { name: e.title, exact: true }).click();
    await page.locator('.toast-error').nth(1).waitFor();
    expect(await toastTitles(page)).toEqual(['Needs administrator', 'Needs administrator']);
    await page.clock.runFor(5999);
    expect(await page.locator('.toast-error:not(.leaving)').count()).toBe(2);
    await page.clock.runFor(2);
    expect(await page.locator('.toast-error.leaving').count()).toBe(2);
    await page.clock.runFor(250);
    expect(await page.locator('.toast').count()).toBe(0);

    await go(page, 'Network');
    await page.getByRole('button', { name: 'Apply recommended on this page' }).click();
    // Not elevated: every Network toggle needs rights, so none is applied and the summary
    // is an error that lists them, without the restart sentence.
    const summary = page.locator('.toast-error', { hasText: 'Applied 0 of 11 tweaks' });
    await summary.waitFor();
    const body = await summary.locator('.toast-body').textContent();
    expect(body).toMatch(/^Needs administrator: .*\.$/);
    expect(body).not.toContain('restart');
  });
});
