// Clicks as players make them: twice, quickly, and while a slow restore point
// runs. Every change waits behind the restore point and is sent exactly once.
// The slow answers are held by the scripted host until the test lets them go.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { CATALOGUE, findEntry } from '../src/catalogue';
import { recommendedToApply } from '../src/lists';
import { calls, commands, go, openPage, release, started, storage, toastTitles, type Call, useSession } from './harness';

const session = useSession();

const title = (id: string): string => findEntry(id)?.title ?? id;
const toggle = (page: Page, id: string) => page.getByRole('switch', { name: title(id), exact: true });

async function confirmRestorePoint(page: Page): Promise<void> {
  await page.getByRole('dialog').getByRole('button', { name: 'Create restore point' }).click();
  await page.getByText('Creating restore point…').waitFor();
}

/** The tweak and action commands after the restore point, and that restore point. */
async function changes(page: Page): Promise<{ rp: Call | undefined; after: Call[] }> {
  const all = (await calls(page)).filter((c) => /^(apply_tweak|revert_tweak|run_action)$/.test(c.cmd));
  const rp = all.find((c) => c.args.id === 'restore_point');
  return { rp, after: all.filter((c) => c !== rp) };
}

const named = (list: readonly Call[]): string[] => list.map((c) => `${c.cmd} ${String(c.args.id)}`);

describe('while the restore point runs', () => {
  it('holds every click behind it, then sends each change once in click order', async () => {
    const { page, errors } = await openPage(session, { host: { hold: ['restore_point'] } });
    await started(page);
    await go(page, 'Performance');
    await toggle(page, 'game_mode').click();
    await confirmRestorePoint(page);
    // The same switch again, another switch, and the page's batch twice.
    await toggle(page, 'game_mode').click({ force: true });
    await toggle(page, 'high_perf_plan').click();
    const recommended = page.getByRole('button', { name: 'Apply recommended on this page' });
    await recommended.click();
    await recommended.click({ force: true });
    expect(await commands(page, 'apply_tweak')).toEqual([]);
    expect(await toggle(page, 'game_mode').getAttribute('aria-disabled')).toBe('true');
    expect(await recommended.isDisabled()).toBe(true);

    await release(page, 'restore_point');
    await page.locator('.toast', { hasText: /^Applied \d+ of \d+ tweaks?/ }).waitFor({ timeout: 10_000 });
    const { rp, after } = await changes(page);
    const rest = recommendedToApply('performance', new Set()).map((e) => `apply_tweak ${e.id}`)
      .filter((c) => c !== 'apply_tweak game_mode' && c !== 'apply_tweak high_perf_plan');
    expect(named(after)).toEqual(['apply_tweak game_mode', 'apply_tweak high_perf_plan', ...rest]);
    expect(after.every((c) => c.at >= rp!.done!)).toBe(true);
    const titles = await toastTitles(page);
    expect(titles.filter((t) => t.includes(title('game_mode')))).toHaveLength(1);
    expect(titles.filter((t) => t.startsWith('Applied '))).toEqual(['Applied 21 of 21 tweaks']);
    expect(errors).toEqual([]);
  });

  it('holds a switch-off behind it too', async () => {
    const { page } = await openPage(session, {
      host: { applied: ['nagle_off'], hold: ['restore_point'] },
    });
    await started(page);
    await go(page, 'Network');
    await toggle(page, 'cloudflare_dns').click();
    await confirmRestorePoint(page);
    await toggle(page, 'nagle_off').click();
    expect(await commands(page, 'revert_tweak')).toEqual([]);
    await release(page, 'restore_point');
    await page.getByText(`Switched off: ${title('nagle_off')}`).waitFor({ timeout: 5000 });
    const { rp, after } = await changes(page);
    expect(named(after)).toEqual(['apply_tweak cloudflare_dns', 'revert_tweak nagle_off']);
    expect(after.every((c) => c.at >= rp!.done!)).toBe(true);
  });

  it('loads a profile once however often Load is pressed', async () => {
    const profile = { name: 'Tournament', ids: ['high_perf_plan', 'game_mode', 'nagle_off'], saved: '2026-11-02T18:30:00.000Z' };
    const { page } = await openPage(session, {
      host: { hold: ['restore_point'] },
      storage: { 'kite-profiles': JSON.stringify([profile]) },
    });
    await started(page);
    await go(page, 'Profiles');
    const load = page.getByRole('button', { name: 'Load' });
    await load.click();
    await confirmRestorePoint(page);
    await load.click({ force: true });
    await load.dblclick({ force: true });
    expect(await load.isDisabled()).toBe(true);
    await release(page, 'restore_point');
    await page.getByText('Loaded "Tournament"').waitFor({ timeout: 5000 });
    const { rp, after } = await changes(page);
    expect(named(after)).toEqual(['apply_tweak high_perf_plan', 'apply_tweak game_mode', 'apply_tweak nagle_off']);
    expect(after.every((c) => c.at >= rp!.done!)).toBe(true);
    expect((await toastTitles(page)).filter((t) => t.startsWith('Loaded'))).toHaveLength(1);
  });
});

describe('batch controls', () => {
  it('sends a double-clicked "Revert all on this page" once', async () => {
    const { page } = await openPage(session, {
      host: { applied: ['nagle_off', 'cloudflare_dns'], hold: ['revert_tweak'] },
    });
    await started(page);
    await go(page, 'Network');
    const button = page.getByRole('button', { name: 'Revert all on this page' });
    await button.dblclick();
    expect(await button.isDisabled()).toBe(true);
    await release(page, 'revert_tweak');
    await page.getByText('Reverted 2 tweaks').waitFor();
    const order = CATALOGUE.network.tweaks.filter((e) => e.id === 'nagle_off' || e.id === 'cloudflare_dns');
    expect(await commands(page, 'revert_tweak')).toEqual(order.map((e) => `revert_tweak ${e.id}`));
    expect(await toastTitles(page)).toEqual(['Reverted 2 tweaks']);
    expect(await page.getByRole('button', { name: 'Revert all on this page' }).isEnabled()).toBe(true);
  });

  it('keeps "Revert everything" off from its click until its summary, also across a visit elsewhere', async () => {
    const { page } = await openPage(session, {
      host: { applied: ['nagle_off', 'game_mode'], hold: ['revert_tweak'] },
    });
    await started(page);
    await go(page, 'Settings');
    const button = page.locator('[data-act="revert-all"]');
    await button.click();
    await page.getByRole('dialog').getByRole('button', { name: 'Revert all' }).click();
    await button.click({ force: true });
    // A second question, had the click gone through, would be answered yes.
    if (await page.getByRole('dialog').isVisible()) await page.getByRole('dialog').getByRole('button', { name: 'Revert all' }).click();
    expect(await button.isDisabled()).toBe(true);
    await go(page, 'Dashboard');
    await go(page, 'Settings');
    expect(await page.locator('[data-act="revert-all"]').isDisabled()).toBe(true);
    await release(page, 'revert_tweak');
    await page.getByText('Reverted 2 of 2').waitFor();
    expect(await commands(page, 'revert_tweak')).toEqual(['revert_tweak game_mode', 'revert_tweak nagle_off']);
    expect((await toastTitles(page)).filter((t) => t.startsWith('Reverted'))).toHaveLength(1);
    expect(await page.locator('[data-act="revert-all"]').isEnabled()).toBe(true);
  });

  it('sends a double-clicked "Boost now" once', async () => {
    const { page } = await openPage(session, { host: { hold: ['apply_tweak'] }, storage: { 'kite-rp-asked': '1' } });
    await started(page);
    await page.getByRole('button', { name: 'Boost now' }).dblclick();
    await release(page, 'apply_tweak');
    await page.getByText('Applied 17 of 17 tweaks').waitFor({ timeout: 5000 });
    expect(await commands(page, 'apply_tweak')).toHaveLength(17);
    expect(new Set(await commands(page, 'apply_tweak')).size).toBe(17);
  });
});

describe('without administrator rights', () => {
  it('makes the first change without offering a restore point, and leaves the question for later', async () => {
    const { page } = await openPage(session, { host: { elevated: false } });
    await started(page);
    await go(page, 'Performance');
    await toggle(page, 'game_mode').click();
    await page.getByText(`Switched on: ${title('game_mode')}`).waitFor();
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await commands(page, 'run_action')).toEqual([]);
    expect(await commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
    expect(await storage(page, 'kite-rp-asked')).toBeNull();
    expect(await toastTitles(page)).toEqual([`Switched on: ${title('game_mode')}`]);
  });
});
