// Every page and every question checked by axe-core, and pictures of every
// page in a dark contrast theme and at 150 % on a 1080p laptop, written to
// ui/screenshots/.
import { mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { beforeAll, describe, expect, it } from 'vitest';
import { NAV_GROUPS } from '../src/lists';
import { SCREENSHOTS, go, openPage, started, useSession, type OpenOptions } from './harness';

beforeAll(() => {
  mkdirSync(SCREENSHOTS, { recursive: true });
});

const session = useSession();
const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const PAGES = NAV_GROUPS.flatMap((g) => g.items);
const PROFILES = JSON.stringify([
  { name: 'Tournament', ids: ['high_perf_plan', 'game_mode', 'nagle_off'], saved: '2026-11-02T18:30:00.000Z' },
  { name: 'W'.repeat(30), ids: ['game_mode'], saved: '2026-12-01T09:05:00.000Z' },
]);
const STORAGE = { 'kite-profiles': PROFILES };
const HOST = { applied: ['high_perf_plan', 'game_mode', 'nagle_off', 'cloudflare_dns', 'mouse_accel_off'] };

async function open(options: OpenOptions = {}): Promise<Page> {
  const { page, errors } = await openPage(session, { host: HOST, storage: STORAGE, reducedMotion: true, ...options });
  await started(page);
  await page.getByText('AMD Radeon RX 6600').waitFor();
  page.on('close', () => expect(errors).toEqual([]));
  return page;
}

/** The rules axe-core finds broken on the page as it stands, with the elements that break them. */
async function broken(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(AXE);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(ctx: Document): Promise<{ violations: { id: string; nodes: { target: unknown[] }[] }[] }> } }).axe;
    const { violations } = await axe.run(document);
    return violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

describe('axe-core', () => {
  it('finds no rule broken on any page, with saved profiles and a search', async () => {
    const page = await open();
    const found: Record<string, string[]> = {};
    for (const item of PAGES) {
      await go(page, item.label);
      found[item.key] = await broken(page);
    }
    await page.getByRole('searchbox', { name: 'Search tweaks' }).fill('cache');
    found.search = await broken(page);
    await page.getByRole('searchbox', { name: 'Search tweaks' }).fill('zzz');
    found['search without matches'] = await broken(page);
    // A notice on screen too.
    await go(page, 'Settings');
    await page.getByRole('button', { name: 'Create' }).click();
    await page.locator('.toast').first().waitFor();
    found.notice = await broken(page);
    expect(found).toEqual(Object.fromEntries(Object.keys(found).map((k) => [k, []])));
    await page.close();
  });

  it.each([
    ['the restore-point question', 'Performance', '[data-entry="cpu_min_100"]', {}],
    ['a danger question', 'Extreme', '[data-entry="memory_integrity_off"]', { 'kite-rp-asked': '1' }],
    ['the question of "Revert all"', 'Settings', '[data-act="revert-all"]', {}],
    ['the question before deleting a profile', 'Profiles', '[data-delete="1"]', {}],
    ['the question before clearing the event logs', 'Performance', '[data-entry="clear_event_logs"]', {}],
    ['the question before resetting the network stack', 'Network', '[data-entry="reset_network"]', {}],
  ] as const)('finds no rule broken with %s open', async (_name, pageName, opener, storage) => {
    const page = await open({ storage: { ...STORAGE, ...storage } });
    await go(page, pageName);
    await page.locator(opener).click();
    await page.getByRole('dialog').waitFor();
    expect(await broken(page)).toEqual([]);
    await page.close();
  });
});

describe('screenshots', () => {
  it.each([
    ['contrast', { forcedColors: true }],
    ['1280x688', { width: 1280, height: 688 }],
  ] as const)('draws every page: %s', async (name, options) => {
    const page = await open(options);
    await page.evaluate(() => document.fonts.ready.then(() => undefined));
    for (const item of PAGES) {
      await go(page, item.label);
      await page.screenshot({ path: join(SCREENSHOTS, `${item.key}-${name}.png`) });
    }
    await page.getByRole('searchbox', { name: 'Search tweaks' }).fill('nagle');
    await page.screenshot({ path: join(SCREENSHOTS, `search-${name}.png`) });
    await go(page, 'Extreme');
    await page.locator('[data-entry="memory_integrity_off"]').click();
    await page.getByRole('dialog').waitFor();
    await page.screenshot({ path: join(SCREENSHOTS, `dialog-${name}.png`) });
    await page.close();
  });
});
