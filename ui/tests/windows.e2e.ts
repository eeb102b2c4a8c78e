// The page as players on Windows meet it: a contrast theme, the keyboard
// alone, the three window sizes the program opens at, and the notices,
// questions and search they expect of a Windows program.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { findEntry } from '../src/catalogue';
import { NAV_GROUPS } from '../src/lists';
import { commands, go, openPage, release, started, toastTitles, type FakeHost, type OpenOptions, useSession } from './harness';

const session = useSession();

const title = (id: string): string => findEntry(id)?.title ?? id;
const toggle = (page: Page, id: string) => page.getByRole('switch', { name: title(id), exact: true });
const ASKED = { 'kite-rp-asked': '1' };
// The default window, the smallest window, and 150 % on a 1080p laptop.
const SIZES = [
  [1280, 820],
  [1040, 680],
  [1280, 688],
] as const;

async function open(options: OpenOptions & { host?: FakeHost }): Promise<Page> {
  const { page, errors } = await openPage(session, { storage: ASKED, host: {}, ...options });
  await started(page);
  page.on('close', () => expect(errors).toEqual([]));
  return page;
}

type Box = { x: number; y: number; width: number; height: number };
const box = async (page: Page, selector: string): Promise<Box> => (await page.locator(selector).first().boundingBox())!;
const centre = (b: Box): [number, number] => [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)];

/** The colours of the window's pixels at the given points, as #rrggbb, read from a real screenshot. */
async function pixels(page: Page, points: readonly (readonly [number, number])[]): Promise<string[]> {
  const png = (await page.screenshot()).toString('base64');
  return page.evaluate(
    async ([data, at]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const g = canvas.getContext('2d')!;
      g.drawImage(img, 0, 0);
      return at.map(([x, y]) => {
        const [r, gr, b] = g.getImageData(x, y, 1, 1).data;
        return `#${[r, gr, b].map((v) => v!.toString(16).padStart(2, '0')).join('')}`;
      });
    },
    [png, points] as const,
  );
}

function luminance(colour: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16) / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrast(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi! + 0.05) / (lo! + 0.05);
}

/** A computed "rgb(r, g, b)" colour as #rrggbb (opaque colours only). */
function hex(rgb: string): string {
  const parts = rgb.match(/[\d.]+/g)!.map(Number);
  expect(parts.length === 3 || parts[3] === 1, `${rgb} is opaque`).toBe(true);
  return `#${parts.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}

describe('a contrast theme', () => {
  it('keeps on, off, busy, applied and active apart in system colours', async () => {
    const page = await open({ forcedColors: true, host: { applied: ['game_mode'], hold: ['high_perf_plan'] } });
    expect(await page.evaluate(() => matchMedia('(forced-colors: active)').matches)).toBe(true);
    await go(page, 'Performance');
    await toggle(page, 'high_perf_plan').press('Enter');
    await expect.poll(() => toggle(page, 'high_perf_plan').getAttribute('aria-disabled')).toBe('true');
    const at = async (id: string): Promise<string[]> => {
      await page.locator(`[data-card="${id}"]`).scrollIntoViewIfNeeded();
      const track = (await page.locator(`[data-entry="${id}"]`).boundingBox())!;
      const knob = (await page.locator(`[data-entry="${id}"] .knob`).boundingBox())!;
      const card = (await page.locator(`[data-card="${id}"]`).boundingBox())!;
      // The knob's centre, the track beside the knob, and the card's left edge.
      const free = knob.x > track.x + track.width / 2 ? track.x + 8 : track.x + track.width - 8;
      return pixels(page, [centre(knob), [Math.round(free), Math.round(track.y + track.height / 2)], [Math.round(card.x + 1), Math.round(card.y + card.height / 2)]]);
    };
    const [onKnob, onTrack, onCard] = await at('game_mode');
    const [offKnob, offTrack, offCard] = await at('fso_off');
    const [busyKnob] = await at('high_perf_plan');
    expect(onKnob).not.toBe(onTrack);
    expect(offKnob).not.toBe(offTrack);
    expect(onTrack).not.toBe(offTrack);
    expect(busyKnob).not.toBe(offKnob);
    expect(onCard).not.toBe(offCard);

    // The active page's item and the dashboard's meter.
    await go(page, 'Dashboard');
    const active = await box(page, '.nav-item.active');
    const other = await box(page, '.nav-item:not(.active)');
    const meter = await box(page, '.meter');
    const fill = await box(page, '.meter span');
    expect(fill.width).toBeGreaterThan(0);
    const [activeEdge, otherEdge, filled, empty] = await pixels(page, [
      [Math.round(active.x + 1), Math.round(active.y + active.height / 2)],
      [Math.round(other.x + 1), Math.round(other.y + other.height / 2)],
      [Math.round(fill.x + fill.width / 2), Math.round(fill.y + fill.height / 2)],
      [Math.round(meter.x + meter.width - 4), Math.round(meter.y + meter.height / 2)],
    ]);
    expect(activeEdge).not.toBe(otherEdge);
    expect(filled).not.toBe(empty);

    // The focus ring still shows around the active item.
    const ring = (): Promise<string[]> => pixels(page, [[Math.round(active.x + active.width / 2), Math.round(active.y - 3)]]);
    const [unfocused] = await ring();
    await page.locator('.nav-item.active').press('Shift');
    const [focused] = await ring();
    expect(focused).not.toBe(unfocused);
    await page.close();
  });
});

describe.each(SIZES)('at %i by %i', (width, height) => {
  it('has every page in reach without scrolling', async () => {
    const page = await open({ width, height });
    const nav = page.locator('.nav');
    expect(await nav.evaluate((el) => el.scrollHeight - el.clientHeight)).toBeLessThanOrEqual(0);
    const bottom = await nav.evaluate((el) => el.getBoundingClientRect().bottom);
    for (const item of NAV_GROUPS.flatMap((g) => g.items)) {
      const b = (await page.locator(`[data-nav="${item.key}"]`).boundingBox())!;
      expect(b.y + b.height, item.label).toBeLessThanOrEqual(Math.min(bottom, height));
    }
    await page.close();
  });

  it('places notices where they cover no control', async () => {
    const page = await open({ width, height, host: { elevated: false } });
    await go(page, 'Performance');
    await page.getByRole('button', { name: 'Run' }).first().scrollIntoViewIfNeeded();
    for (const id of ['cpu_min_100', 'game_mode', 'clear_prefetch']) await page.locator(`[data-entry="${id}"]`).press('Enter');
    await expect.poll(() => page.locator('.toast:not(.leaving)').count()).toBeGreaterThanOrEqual(2);
    const covered = await page.evaluate(() => {
      const toasts = [...document.querySelectorAll('.toast')].map((t) => t.getBoundingClientRect());
      const meets = (a: DOMRect, b: DOMRect): boolean => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const content = document.getElementById('content')!.getBoundingClientRect();
      return [...document.querySelectorAll<HTMLElement>('#root button, #root input, #root summary, #root .pill')]
        .filter((el) => {
          const r = el.getBoundingClientRect();
          // Only what can be seen: inside the window and, in the content area, inside its scrolled view.
          const seen = r.width > 0 && (!el.closest('#content') || (r.bottom > content.top && r.top < content.bottom));
          return seen && toasts.some((t) => meets(t, r));
        })
        .map((el) => el.getAttribute('aria-label') ?? el.textContent);
    });
    expect(covered).toEqual([]);
    await page.close();
  });
});

describe('the notices\' band', () => {
  it('keeps the focused control in view as notices come, and the scroll where it was as they go', async () => {
    const page = await open({ width: 1040, height: 680 });
    await go(page, 'Performance');
    const control = page.locator('[data-entry="game_mode"]');
    // The switch at the foot of the content's view, where the notices' band will be.
    await control.evaluate((el) => el.scrollIntoView({ block: 'end' }));
    await control.press('Enter');
    await page.getByText(`Switched on: ${title('game_mode')}`).waitFor();
    const inView = () =>
      page.evaluate(() => {
        const r = document.activeElement!.getBoundingClientRect();
        return r.bottom <= document.getElementById('content')!.getBoundingClientRect().bottom;
      });
    await expect.poll(inView).toBe(true);
    expect(await control.evaluate((el) => el === document.activeElement)).toBe(true);

    // Scrolled away from the focused switch, the content stays put when the notice leaves.
    await page.locator('#content').evaluate((el) => (el.scrollTop = 0));
    await page.locator('.toast-close').evaluate((el: HTMLElement) => el.click());
    await expect.poll(() => page.locator('.toast').count()).toBe(0);
    await expect.poll(() => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--notices'))).toBe('0px');
    expect(await page.locator('#content').evaluate((el) => el.scrollTop)).toBe(0);
    await page.close();
  });
});

describe('the keyboard', () => {
  it('never leaves the focus under the sticky page head when tabbing backwards', async () => {
    const page = await open({ host: { applied: ['game_mode'] } });
    await go(page, 'Performance');
    await page.getByRole('button', { name: 'Revert all on this page' }).focus();
    const hidden: string[] = [];
    for (let step = 0; step < 80; step += 1) {
      await page.keyboard.press('Shift+Tab');
      const where = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        if (!el.closest('.page-body')) return null;
        const head = document.querySelector('.page-head')!.getBoundingClientRect();
        const r = el.getBoundingClientRect();
        return { covered: r.top < head.bottom, name: el.getAttribute('aria-label') ?? el.textContent ?? el.tagName };
      });
      if (!where) break;
      if (where.covered) hidden.push(where.name);
    }
    expect(hidden).toEqual([]);
    await page.close();
  });

  it.each([
    ['a danger switch', 'Extreme', '[data-entry="memory_integrity_off"]', `${title('memory_integrity_off')}?`, 'apply_tweak'],
    ['"Revert all"', 'Settings', '[data-act="revert-all"]', 'Revert 1 tweak?', 'revert_tweak'],
    ['a profile\'s delete button', 'Profiles', '[data-delete="0"]', 'Delete "Tournament"?', ''],
  ] as const)('presses the focused Cancel on Enter in the question of %s', async (_name, pageName, opener, question, command) => {
    const profiles = JSON.stringify([{ name: 'Tournament', ids: ['game_mode'], saved: '2026-11-02T18:30:00.000Z' }]);
    const page = await open({ host: { applied: ['game_mode'] }, storage: { ...ASKED, 'kite-profiles': profiles } });
    await go(page, pageName);
    await page.locator(opener).press('Enter');
    const dialog = page.getByRole('dialog', { name: question });
    await dialog.waitFor();
    await page.keyboard.press('Shift+Tab');
    expect(await dialog.getByRole('button', { name: 'Cancel' }).evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Enter');
    expect(await page.getByRole('dialog').count()).toBe(0);
    if (command) expect(await commands(page, command)).toEqual([]);
    if (pageName === 'Profiles') expect(await page.locator('.profile').count()).toBe(1);
    // With the focus on neither button, Enter confirms.
    await page.locator(opener).press('Enter');
    await dialog.locator('.dialog-title').click();
    await page.keyboard.press('Enter');
    if (command) await expect.poll(() => commands(page, command)).toHaveLength(1);
    else await expect.poll(() => page.locator('.profile').count()).toBe(0);
    await page.close();
  });

  it('finds a tweak by name across pages: "/" or Ctrl+F, results with their page and switch, Enter and Escape', async () => {
    const page = await open({});
    await page.keyboard.press('/');
    const field = page.getByRole('searchbox', { name: 'Search tweaks' });
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('cache');
    const cards = page.locator('#content .card.tweak');
    expect(await cards.count()).toBeGreaterThan(3);
    expect(await page.locator('#content').getByText(title('clear_shader_cache'), { exact: true }).count()).toBe(1);
    // Escape leaves the search for the page it started from.
    await page.keyboard.press('Escape');
    expect(await page.locator('.page-title').textContent()).toBe('Dashboard');
    expect(await field.inputValue()).toBe('');
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(false);

    await page.keyboard.press('Control+F');
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('nagle');
    const hit = page.locator('#content .card.tweak').first();
    expect(await hit.locator('.tweak-title').textContent()).toBe("Disable Nagle's algorithm");
    expect(await hit.locator('.tag-page').textContent()).toBe('Network');
    expect(await hit.getByRole('switch').count()).toBe(1);
    await page.keyboard.press('Enter');
    expect(await page.locator('.page-title').textContent()).toBe('Network');
    const control = toggle(page, 'nagle_off');
    expect(await control.evaluate((el) => el === document.activeElement)).toBe(true);
    const seen = await control.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const head = document.querySelector('.page-head')!.getBoundingClientRect();
      return r.top >= head.bottom && r.bottom <= window.innerHeight;
    });
    expect(seen).toBe(true);
    await page.keyboard.press('Space');
    await expect.poll(() => control.getAttribute('aria-checked')).toBe('true');
    await page.close();
  });

  it('switches from the results, and shows an action there with its Run button', async () => {
    const page = await open({});
    await page.getByRole('searchbox', { name: 'Search tweaks' }).fill('event logs');
    const card = page.locator('#content .card.tweak', { hasText: title('clear_event_logs') });
    expect(await card.locator('.tag-page').textContent()).toBe('Performance');
    expect(await card.getByRole('button', { name: 'Run' }).count()).toBe(1);
    await page.getByRole('searchbox', { name: 'Search tweaks' }).fill('game mode');
    await toggle(page, 'game_mode').press('Space');
    await expect.poll(() => toggle(page, 'game_mode').getAttribute('aria-checked')).toBe('true');
    expect(await page.locator('.page-title').textContent()).toBe('Search');
    expect(await commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
    // Escape among the results leaves the search too, for the page it started from.
    expect(await toggle(page, 'game_mode').evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('Escape');
    expect(await page.locator('.page-title').textContent()).toBe('Dashboard');
    expect(await page.getByRole('searchbox', { name: 'Search tweaks' }).inputValue()).toBe('');
    await page.close();
  });

  it('puts the focus on the next profile after a delete, and on the name field after the last', async () => {
    const profiles = ['Tournament', 'Streaming'].map((name) => ({ name, ids: ['game_mode'], saved: '2026-11-02T18:30:00.000Z' }));
    const page = await open({ storage: { ...ASKED, 'kite-profiles': JSON.stringify(profiles) } });
    await go(page, 'Profiles');
    const focused = () => page.evaluate(() => (document.activeElement as HTMLElement).getAttribute('data-delete') ?? document.activeElement?.id);
    await page.locator('[data-delete="0"]').press('Enter');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.profile').count()).toBe(1);
    expect(await focused()).toBe('0');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.profile').count()).toBe(0);
    expect(await focused()).toBe('profile-name');
    await page.close();
  });
});

describe('what the back end answers', () => {
  const SAY = {
    cloudflare_dns: 'DNS set to 1.1.1.1',
    high_perf_plan: 'Power plan switched',
    fn_competitive: 'Fortnite settings updated',
    nagle_off: "Nagle's algorithm disabled",
    disable_memory_compression: 'Memory compression disabled',
    timer_resolution: 'Power setting changed',
  };

  it('shows a success with its own words as a success, and only a remark as a warning', async () => {
    const remark = 'An earlier backup of this tweak could not be used and was set aside.';
    const page = await open({ host: { say: { ...SAY, game_mode: `Applied. ${remark}` } } });
    await page.getByRole('button', { name: 'Boost now' }).press('Enter');
    await page.getByText('Applied 17 of 17 tweaks').waitFor();
    expect(await page.locator('.toast-warn .toast-body').allTextContents()).toEqual([remark]);
    await go(page, 'Network');
    await toggle(page, 'google_dns').press('Enter');
    await page.getByText(`Switched on: ${title('google_dns')}`).waitFor();
    expect(await page.locator('.toast-warn').count()).toBe(1);
    await page.close();
  });

  it('reverts everything the back end holds as on, also what was switched on since start-up', async () => {
    const page = await open({ host: { applied: ['game_mode'] } });
    await page.evaluate(() => {
      (window as unknown as { __kiteHost: FakeHost }).__kiteHost.applied = ['game_mode', 'nagle_off'];
    });
    await go(page, 'Settings');
    await page.getByRole('button', { name: 'Revert all' }).press('Enter');
    await page.getByRole('dialog', { name: 'Revert 2 tweaks?' }).getByRole('button', { name: 'Revert all' }).press('Enter');
    await page.getByText('Reverted 2 of 2').waitFor();
    expect(await commands(page, 'revert_tweak')).toEqual(['revert_tweak game_mode', 'revert_tweak nagle_off']);
    await page.close();
  });

  it.each([
    ['clear_event_logs', 'Performance', 'Clear Windows event logs?', /Security log/],
    ['reset_network', 'Network', 'Reset network stack?', /fixed IP addresses/],
  ] as const)('asks before %s, naming what is lost, and runs it once', async (id, pageName, question, lost) => {
    const page = await open({ host: { hold: [id] } });
    await go(page, pageName);
    const run = page.locator(`[data-entry="${id}"]`);
    await run.dblclick();
    const dialog = page.getByRole('dialog', { name: question });
    await dialog.waitFor();
    expect(await dialog.locator('.dialog-body').textContent()).toMatch(lost);
    expect(await commands(page, 'run_action')).toEqual([]);
    await page.keyboard.press('Escape');
    expect(await commands(page, 'run_action')).toEqual([]);
    await run.press('Enter');
    await dialog.waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => commands(page, 'run_action')).toEqual([`run_action ${id}`]);
    await release(page, id);
    await page.getByText(`Finished ${id}`).waitFor();
    expect(await commands(page, 'run_action')).toEqual([`run_action ${id}`]);
    expect((await toastTitles(page)).filter((t) => t === title(id))).toHaveLength(1);
    await page.close();
  });
});

describe('looks', () => {
  it('wraps a long unbroken profile name in its card and in the delete question', async () => {
    const name = 'W'.repeat(30);
    const page = await open({ host: { applied: ['game_mode'] } });
    await go(page, 'Profiles');
    await page.getByLabel('Profile name').fill(name);
    await page.getByLabel('Profile name').press('Enter');
    const card = page.locator('.profile');
    await card.waitFor();
    const inside = (outer: Box, inner: Box): boolean => inner.x >= outer.x && inner.x + inner.width <= outer.x + outer.width;
    const text = (await card.locator('.profile-text').boundingBox())!;
    expect(await card.locator('.profile-name').evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    expect(inside((await card.boundingBox())!, (await card.locator('.profile-name').boundingBox())!)).toBe(true);
    expect(inside(text, (await card.locator('.profile-name').boundingBox())!)).toBe(true);
    await page.locator('[data-delete="0"]').press('Enter');
    const dialog = page.getByRole('dialog');
    const heading = dialog.locator('.dialog-title');
    expect(await heading.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
    expect(inside((await dialog.boundingBox())!, (await heading.boundingBox())!)).toBe(true);
    await page.close();
  });

  it('keeps a still busy sign when motion is reduced', async () => {
    const page = await open({ reducedMotion: true, host: { hold: ['game_mode'] } });
    await go(page, 'Performance');
    const idle = await page.locator('[data-entry="high_perf_plan"] .knob').evaluate((el) => getComputedStyle(el).opacity);
    await toggle(page, 'game_mode').press('Enter');
    await expect.poll(() => toggle(page, 'game_mode').getAttribute('aria-disabled')).toBe('true');
    const knob = page.locator('[data-entry="game_mode"] .knob');
    expect(await knob.evaluate((el) => getComputedStyle(el).animationName)).toBe('none');
    expect(Number(await knob.evaluate((el) => getComputedStyle(el).opacity))).toBeLessThan(Number(idle) * 0.6);
    await page.close();
  });

  it('draws small text at 4.5:1 and the edges of switches and fields at 3:1 against what lies behind them', async () => {
    const page = await open({});
    await go(page, 'Profiles');
    const field = page.getByLabel('Profile name');
    const heading = page.locator('.nav-heading').first();
    const fieldBox = (await field.boundingBox())!;
    const headingBox = (await heading.boundingBox())!;
    const placeholder = hex(await field.evaluate((el) => getComputedStyle(el, '::placeholder').color));
    const fieldEdge = hex(await field.evaluate((el) => getComputedStyle(el).borderTopColor));
    const headingText = hex(await heading.evaluate((el) => getComputedStyle(el).color));
    await go(page, 'Performance');
    const sw = (await page.locator('[data-entry="game_mode"]').boundingBox())!;
    const switchEdge = hex(await page.locator('[data-entry="game_mode"]').evaluate((el) => getComputedStyle(el).borderTopColor));
    const [switchInside, switchOutside] = await pixels(page, [
      [Math.round(sw.x + sw.width - 6), Math.round(sw.y + sw.height / 2)],
      [Math.round(sw.x + sw.width + 3), Math.round(sw.y + sw.height / 2)],
    ]);
    await go(page, 'Profiles');
    const [fieldInside, fieldOutside, headingGround] = await pixels(page, [
      [Math.round(fieldBox.x + fieldBox.width - 4), Math.round(fieldBox.y + fieldBox.height / 2)],
      [Math.round(fieldBox.x + fieldBox.width + 2), Math.round(fieldBox.y + 1)],
      [Math.round(headingBox.x + headingBox.width + 4), Math.round(headingBox.y + headingBox.height / 2)],
    ]);
    expect(contrast(headingText, headingGround!)).toBeGreaterThanOrEqual(4.5);
    expect(contrast(placeholder, fieldInside!)).toBeGreaterThanOrEqual(4.5);
    expect(Math.min(contrast(fieldEdge, fieldInside!), contrast(fieldEdge, fieldOutside!))).toBeGreaterThanOrEqual(3);
    expect(Math.min(contrast(switchEdge, switchInside!), contrast(switchEdge, switchOutside!))).toBeGreaterThanOrEqual(3);
    await page.close();
  });
});
