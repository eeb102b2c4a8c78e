// The page inside a scripted desktop host: commands, failures, prechecks,
// dialogs and window operations as a player meets them.
import { describe, expect, it } from 'vitest';
import { CATALOGUE, TOGGLES, findEntry, type Entry } from '../src/catalogue';
import { programVersion } from '../scripts/version.ts';
import { calls, commands, go, openPage, release, settled, started, storage, toastTitles, useSession } from './harness';

const session = useSession();

const ASKED = { 'kite-rp-asked': '1' };

function entry(id: string): Entry {
  const e = findEntry(id);
  if (!e) throw new Error(id);
  return e;
}

const perfAdmin = CATALOGUE.performance.tweaks.find((e) => e.kind === 'toggle' && e.admin) as Entry;
const perfPlain = entry('game_mode');
const game = TOGGLES.find((e) => e.fortnite && !e.admin) as Entry;
const gamePage = (Object.keys(CATALOGUE) as (keyof typeof CATALOGUE)[]).find((k) => CATALOGUE[k].tweaks.includes(game));
const danger = CATALOGUE.extreme.tweaks.find((e) => e.danger) as Entry;

describe('start-up against the host', () => {
  it('takes the applied set from the back end, filtered to toggles, and loads the shell modules', async () => {
    const { page, errors, requests } = await openPage(session, {
      host: { applied: ['game_mode', 'restore_point', 'no_such_tweak', 'nagle_off'] },
      storage: { 'kite-applied': '{not json' },
    });
    await started(page);
    await expect.poll(() => storage(page, 'kite-applied')).toBe('["game_mode","nagle_off"]');
    await page.getByText('Used: 11.6 GB of 31.9 GB').waitFor();
    await page.getByText('20.3 GB free').waitFor();
    expect(await page.locator('.stat-num').first().textContent()).toBe('2');
    expect(await page.locator('.pill').textContent()).toBe('Running as admin');
    expect(await commands(page)).toEqual(expect.arrayContaining(['list_applied', 'is_elevated', 'get_system_info']));
    expect(requests.some((p) => /\/assets\/window-[\w-]+\.js$/.test(p))).toBe(true);
    expect(await page.locator('#win-close').isVisible()).toBe(true);
    expect(errors).toEqual([]);
  });

  it('treats a failing elevation query as not elevated and shows a failed system query', async () => {
    const { page } = await openPage(session, { host: { elevated: 'fail', sysError: 'WMI is broken' } });
    await started(page);
    expect(await page.locator('.pill').textContent()).toBe('Not running as admin');
    await page.getByText("Couldn't read system info: WMI is broken").waitFor();
    expect(await page.locator('.sys-card').count()).toBe(0);
    expect(await page.locator('.stat').count()).toBe(3);
  });

  it('keeps the stored set when the back end list fails, and shows empty names as fallbacks', async () => {
    const { page } = await openPage(session, {
      host: { applied: 'oops', sys: { gpu_name: '', gpu_vram_gb: 0, os: '' } },
      storage: { 'kite-applied': '["game_mode"]' },
    });
    await started(page);
    await page.getByText('Unknown GPU').waitFor();
    expect(await page.locator('.sys-card').first().innerText()).toContain('VRAM: —');
    expect(await page.locator('.sys-card').first().innerText()).toContain('Windows');
    expect(await page.locator('.stat-num').first().textContent()).toBe('1');
  });
  it('says once why the back end could not tell which tweaks are on, and keeps the stored set', async () => {
    const refused =
      'Couldn\'t use the backup folder: others may change it. Delete that folder as an administrator, then try again.';
    const { page } = await openPage(session, { host: { appliedError: refused }, storage: { 'kite-applied': '["game_mode"]' } });
    await started(page);
    const toast = page.locator('.toast-error', { hasText: "Couldn't tell which tweaks are on" });
    await toast.waitFor();
    expect(await toast.locator('.toast-body').textContent()).toBe(refused);
    expect(await page.locator('.stat-num').first().textContent()).toBe('1');
    await go(page, 'Performance');
    await go(page, 'Dashboard');
    expect(await page.locator('.toast-error').count()).toBe(1);
  });

  it('draws the dashboard around figures that did not come (sent as null)', async () => {
    const { page, errors } = await openPage(session, {
      host: { sys: { cpu_ghz: null, cores: null, ram_used_gb: null, gpu_vram_gb: null } },
    });
    await started(page);
    await page.getByText('Intel Core i5-12400F').waitFor();
    const cards = (await page.locator('.sys-card').allInnerTexts()).map((t) => t.replace(/\n+/g, '\n'));
    expect(cards).toEqual([
      'AMD Radeon RX 6600\nVRAM: —\nWindows 10 Home 22H2',
      'Intel Core i5-12400F\nCores: — · Threads: 12\n— GHz base',
      'System memory\nUsed: — GB of 31.9 GB\n— GB free',
    ]);
    expect(await page.locator('.stat').count()).toBe(3);
    await go(page, 'Memory');
    await go(page, 'Dashboard');
    expect(await page.locator('.page-title').textContent()).toBe('Dashboard');
    expect(await page.locator('.sys-card').count()).toBe(3);
    expect(errors).toEqual([]);
  });

  it('does not redraw another page when the system record arrives, and shows it on the dashboard later', async () => {
    const { page } = await openPage(session, { host: { hold: ['get_system_info'] } });
    await started(page);
    await go(page, 'Memory');
    await page.locator('.page-body').evaluate((el) => el.setAttribute('data-mark', 'kept'));
    await release(page, 'get_system_info');
    await expect.poll(() => calls(page).then((c) => c.find((x) => x.cmd === 'get_system_info')?.done)).toBeDefined();
    await settled(page); // past the answer's own redraw, had there been one
    expect(await page.locator('.page-body').getAttribute('data-mark')).toBe('kept');
    expect(await page.locator('.page-title').textContent()).toBe('Memory');
    await go(page, 'Dashboard');
    expect(await page.locator('.sys-title').first().textContent()).toBe('AMD Radeon RX 6600');
  });
});

describe('switching entries', () => {
  it('asks for a restore point once, records Skip, and never asks again', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Performance');
    await page.getByRole('switch', { name: perfPlain.title }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Create a restore point first?').waitFor();
    await dialog.getByRole('button', { name: 'Skip' }).click();
    await expect.poll(() => page.getByRole('switch', { name: perfPlain.title }).getAttribute('aria-checked')).toBe('true');
    expect(await storage(page, 'kite-rp-asked')).toBe('1');
    expect(await toastTitles(page)).toContain(`Switched on: ${perfPlain.title}`);
    expect(await page.locator(`[data-card="${perfPlain.id}"]`).getAttribute('class')).toContain('on');

    await page.getByRole('switch', { name: entry('high_perf_plan').title }).click();
    await expect.poll(() => commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode', 'apply_tweak high_perf_plan']);
    expect(await page.getByRole('dialog').count()).toBe(0);
    expect(await commands(page, 'run_action')).toEqual([]);
  });

  it('cancels a danger entry with Escape: nothing sent, no question, no redraw', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Extreme');
    await page.locator('.page-body').evaluate((el) => el.setAttribute('data-mark', 'before'));
    await page.getByRole('switch', { name: danger.title }).click();
    await page.getByRole('dialog').getByText(`${danger.title}?`).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.locator('.page-body').getAttribute('data-mark')).toBe('before');
    expect(await commands(page, 'apply_tweak')).toEqual([]);
    expect(await commands(page, 'run_action')).toEqual([]);
    expect(await storage(page, 'kite-rp-asked')).toBeNull();
  });

  it('presses the focused button with Enter, and keeps Tab inside the dialog', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Performance');
    await page.getByRole('switch', { name: perfPlain.title }).click();
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim());
    expect(await focused()).toBe('Create restore point');
    for (let i = 0; i < 3; i += 1) {
      await page.keyboard.press('Tab');
      expect(['Skip', 'Create restore point']).toContain(await focused());
    }
    await dialog.getByRole('button', { name: 'Skip' }).focus();
    await page.keyboard.press('Enter');
    await expect.poll(() => commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
    expect(await commands(page, 'run_action')).toEqual([]);
  });

  it('waits for a slow restore point without freezing the page, and does not redraw a page that was left', async () => {
    const { page } = await openPage(session, { host: { hold: ['restore_point'] } });
    await started(page);
    await go(page, 'Performance');
    await page.getByRole('switch', { name: perfPlain.title }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Create restore point' }).click();
    await page.getByText('Creating restore point…').waitFor();
    await go(page, 'Network');
    await page.getByRole('heading', { name: 'Latency check' }).waitFor();
    expect(await commands(page, 'apply_tweak')).toEqual([]);
    await release(page, 'restore_point');
    await page.getByText('Restore point created').waitFor({ timeout: 5000 });
    await expect.poll(() => commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
    const [rp, apply] = (await calls(page)).filter((c) => c.cmd === 'run_action' || c.cmd === 'apply_tweak');
    expect(apply!.at).toBeGreaterThanOrEqual(rp!.done!);
    await page.getByText(`Switched on: ${perfPlain.title}`).waitFor();
    expect(await page.locator('.page-title').textContent()).toBe('Network');
    expect(await page.locator('.nav-item.active').textContent()).toBe('Network');
  });

  it('goes on with a warning when the restore point fails', async () => {
    const { page } = await openPage(session, { host: { fail: { restore_point: 'System Protection is off.' } } });
    await started(page);
    await go(page, 'Performance');
    await page.getByRole('switch', { name: perfPlain.title }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Create restore point' }).click();
    const warn = page.locator('.toast-warn');
    await warn.waitFor();
    expect(await warn.innerText()).toContain('No restore point');
    expect(await warn.locator('.toast-body').textContent()).toBe('System Protection is off. You can still continue.');
    await expect.poll(() => commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
  });

  it('refuses admin entries when not elevated, in both directions, without a command', async () => {
    const { page } = await openPage(session, {
      host: { elevated: false, applied: [perfAdmin.id] },
      storage: ASKED,
    });
    await started(page);
    expect(await page.locator('.pill').textContent()).toBe('Not running as admin');
    await go(page, 'Performance');
    const sw = page.getByRole('switch', { name: perfAdmin.title });
    await sw.click();
    await page.getByText('Needs administrator').waitFor();
    expect(await page.locator('.toast-error .toast-body').first().textContent()).toBe(
      'Close Kite Zozovovaz, right-click it and choose Run as administrator.',
    );
    expect(await sw.getAttribute('aria-checked')).toBe('true');
    expect(await commands(page, 'revert_tweak')).toEqual([]);
  });

  it('refuses game entries while the game runs, and when the game query fails', async () => {
    const { page } = await openPage(session, { host: { fortnite: true }, storage: ASKED });
    await started(page);
    await go(page, CATALOGUE[gamePage!].title);
    await page.getByRole('switch', { name: game.title }).click();
    await page.locator('.toast-title', { hasText: 'Close Fortnite first' }).waitFor();
    expect(await commands(page, 'apply_tweak')).toEqual([]);

    const failing = await openPage(session, { host: { fortnite: 'tasklist.exe is missing' }, storage: ASKED });
    await started(failing.page);
    await go(failing.page, CATALOGUE[gamePage!].title);
    await failing.page.getByRole('switch', { name: game.title }).click();
    const toast = failing.page.locator('.toast-error', { hasText: "Couldn't check Fortnite" });
    await toast.waitFor();
    expect(await toast.locator('.toast-body').textContent()).toBe('tasklist.exe is missing');
    expect(await commands(failing.page, 'apply_tweak')).toEqual([]);
    expect(await failing.page.getByRole('switch', { name: game.title }).getAttribute('aria-checked')).toBe('false');
  });

  it('shows the back end text when a switch fails, and keeps the switch as it was', async () => {
    const text = 'Access denied — this tweak needs Kite Zozovovaz to run as administrator.';
    const { page } = await openPage(session, { host: { fail: { game_mode: text } }, storage: ASKED });
    await started(page);
    await go(page, 'Performance');
    await page.getByRole('switch', { name: perfPlain.title }).click();
    const toast = page.locator('.toast-error');
    await toast.waitFor();
    expect(await toast.locator('.toast-title').textContent()).toBe(`Couldn't apply: ${perfPlain.title}`);
    expect(await toast.locator('.toast-body').textContent()).toBe(text);
    expect(await page.getByRole('switch', { name: perfPlain.title }).getAttribute('aria-checked')).toBe('false');
    expect(await storage(page, 'kite-applied')).toBe('[]');
  });

  it('disables a busy switch until its answer arrives, so a second click sends nothing', async () => {
    const { page } = await openPage(session, { host: { hold: ['game_mode'] }, storage: ASKED });
    await started(page);
    await go(page, 'Performance');
    const sw = page.getByRole('switch', { name: perfPlain.title });
    await sw.click();
    await expect.poll(() => sw.isDisabled()).toBe(true);
    await sw.click({ force: true });
    await release(page, 'game_mode');
    await expect.poll(() => sw.getAttribute('aria-checked'), { timeout: 3000 }).toBe('true');
    expect(await sw.isDisabled()).toBe(false);
    expect(await commands(page, 'apply_tweak')).toEqual(['apply_tweak game_mode']);
  });

  it('runs an action and shows the back end answer', async () => {
    const action = CATALOGUE.performance.tweaks.find((e) => e.kind === 'action' && !e.admin) as Entry;
    const { page } = await openPage(session, { host: {}, storage: ASKED });
    await started(page);
    await go(page, 'Performance');
    await page.locator(`[data-entry="${action.id}"]`).click();
    const toast = page.locator('.toast-success', { hasText: action.title });
    await toast.waitFor();
    expect(await toast.locator('.toast-body').textContent()).toBe(`Finished ${action.id}`);
  });
});

describe('page batches and the latency card', () => {
  it('applies 21 of the 23 Performance toggles and says some need a restart', async () => {
    const { page } = await openPage(session, { host: {}, storage: ASKED });
    await started(page);
    await go(page, 'Performance');
    expect(await page.locator('.toolbar-count').textContent()).toBe('0 of 23 tweaks on');
    await page.getByRole('button', { name: 'Apply recommended on this page' }).click();
    const summary = page.locator('.toast', { hasText: 'Applied 21 of 21 tweaks' });
    await summary.waitFor();
    expect(await summary.locator('.toast-body').textContent()).toBe('Some need a restart to finish.');
    const sent = await commands(page, 'apply_tweak');
    expect(sent).toHaveLength(21);
    expect(sent).not.toContain('apply_tweak fso_off');
    expect(sent).not.toContain('apply_tweak fast_startup_off');
    await expect.poll(() => page.locator('.toolbar-count').textContent()).toBe('21 of 23 tweaks on');
    expect(await page.locator('.toast').count()).toBe(1);
  });

  it('reverts a page with one failure: its error, then the summary in the singular', async () => {
    const { page } = await openPage(session, {
      host: { applied: ['nagle_off', 'cloudflare_dns'], fail: { nagle_off: 'The key is <b>locked</b> & "held".' } },
    });
    await started(page);
    await go(page, 'Network');
    await page.getByRole('button', { name: 'Revert all on this page' }).click();
    await page.getByText('Reverted 1 tweak').waitFor();
    expect(await toastTitles(page)).toEqual([`Couldn't revert: ${entry('nagle_off').title}`, 'Reverted 1 tweak']);
    // The back end's text is shown as text, never as markup.
    expect(await page.locator('.toast-body').first().textContent()).toBe('The key is <b>locked</b> & "held".');
    expect(await page.locator('#toasts b').count()).toBe(0);
  });

  it('shows the ping average and range, and a failed test', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Network');
    await page.getByRole('button', { name: 'Run test' }).click();
    await page.locator('.ping-avg', { hasText: '24 ms' }).waitFor();
    expect(await page.locator('.ping-range').textContent()).toBe('14–41 ms · 0% loss');
    expect(await commands(page, 'ping_host')).toEqual(['ping_host']);
    expect((await calls(page)).find((c) => c.cmd === 'ping_host')?.args).toEqual({ host: '1.1.1.1' });

    const failing = await openPage(session, { host: { pingError: 'Ping timed out.' } });
    await started(failing.page);
    await go(failing.page, 'Network');
    await failing.page.getByRole('button', { name: 'Run test' }).click();
    await failing.page.locator('.ping-result', { hasText: 'Test failed' }).waitFor();
    expect(await failing.page.locator('.toast-error .toast-body').textContent()).toBe('Ping timed out.');
    expect(await failing.page.getByRole('button', { name: 'Run test' }).isEnabled()).toBe(true);
  });

  it('holds the run lock around a batch, and changes nothing while another program runs one', async () => {
    const { page } = await openPage(session, { host: {}, storage: ASKED });
    await started(page);
    await page.getByRole('button', { name: 'Boost now' }).click();
    await page.locator('.toast', { hasText: 'Applied 17 of 17 tweaks' }).waitFor();
    const sent = (await commands(page)).filter((c) => /^(begin_batch|end_batch|apply_tweak)/.test(c));
    expect(sent[0]).toBe('begin_batch');
    expect(sent.at(-1)).toBe('end_batch');
    expect(sent.filter((c) => c.endsWith('_batch'))).toEqual(['begin_batch', 'end_batch']);

    const busy = 'Another change is running in Kite Zozovovaz. Try again once it has finished.';
    const other = await openPage(session, { host: { runBusy: busy }, storage: ASKED });
    await started(other.page);
    await other.page.getByRole('button', { name: 'Boost now' }).click();
    const refused = other.page.locator('.toast-error', { hasText: 'Nothing was changed' });
    await refused.waitFor();
    expect(await refused.locator('.toast-body').textContent()).toBe(busy);
    expect(await commands(other.page, 'apply_tweak')).toEqual([]);
    expect(await commands(other.page, 'end_batch')).toEqual([]);
    expect(await other.page.locator('.stat-num').first().textContent()).toBe('0');
  });

  it('boosts while not elevated: admin entries refused and listed in a warn summary', async () => {
    const { page } = await openPage(session, { host: { elevated: false }, storage: ASKED });
    await started(page);
    await page.getByRole('button', { name: 'Boost now' }).click();
    const summary = page.locator('.toast-warn', { hasText: 'Applied 11 of 17 tweaks' });
    await summary.waitFor();
    expect(await summary.locator('.toast-body').textContent()).toMatch(/^Needs administrator: .*\.$/);
    expect(await page.locator('.toast').count()).toBe(1);
    expect(await page.locator('.stat-num').first().textContent()).toBe('11');
  });
});

describe('profiles and settings', () => {
  it('saves, overwrites, loads and deletes profiles', async () => {
    const { page } = await openPage(session, { host: { applied: ['game_mode', 'nagle_off'] }, storage: ASKED });
    await started(page);
    await go(page, 'Profiles');
    await page.getByText('No profiles yet.', { exact: false }).waitFor();
    const field = page.getByLabel('Profile name');
    await field.fill('  Tournament  ');
    await page.getByRole('button', { name: 'Save current tweaks' }).click();
    await page.getByText('Saved "Tournament"').waitFor();
    await page.getByLabel('Profile name').fill('Streaming');
    await page.getByRole('button', { name: 'Save current tweaks' }).click();
    await page.getByText('Saved "Streaming"').waitFor();
    expect(await page.locator('.profile-name').allTextContents()).toEqual(['Tournament', 'Streaming']);
    expect(await page.locator('.profile .muted').first().textContent()).toMatch(/^2 tweaks · saved .*\d{4}/);

    // Change the machine, then bring it back with the profile.
    await go(page, 'Network');
    await page.getByRole('switch', { name: entry('nagle_off').title }).click();
    await expect.poll(() => storage(page, 'kite-applied')).toBe('["game_mode"]');
    await page.getByRole('switch', { name: entry('cloudflare_dns').title }).click();
    await expect.poll(() => storage(page, 'kite-applied')).toBe('["game_mode","cloudflare_dns"]');
    await go(page, 'Profiles');
    await page.locator('.profile', { hasText: 'Tournament' }).getByRole('button', { name: 'Load' }).click();
    await page.getByText('Loaded "Tournament"').waitFor();
    expect(JSON.parse((await storage(page, 'kite-applied')) ?? '').sort()).toEqual(['game_mode', 'nagle_off']);

    // A click on the backdrop cancels; the profile stays.
    await page.locator('.profile', { hasText: 'Streaming' }).getByRole('button', { name: 'Delete profile' }).click();
    await page.getByRole('dialog').getByText('Delete "Streaming"?').waitFor();
    await page.mouse.click(12, 400);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    expect(await page.locator('.profile-name').allTextContents()).toEqual(['Tournament', 'Streaming']);
    await page.locator('.profile', { hasText: 'Streaming' }).getByRole('button', { name: 'Delete profile' }).click();
    await page.getByRole('dialog').getByText('Delete "Streaming"?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Delete profile' }).click();
    await expect.poll(() => page.locator('.profile-name').allTextContents()).toEqual(['Tournament']);
    expect(JSON.parse((await storage(page, 'kite-profiles')) ?? '[]')).toHaveLength(1);
  });

  it('warns when saving with nothing on, and stores nothing', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Profiles');
    await page.getByLabel('Profile name').fill('Empty');
    await page.getByLabel('Profile name').press('Enter');
    await page.getByText('No tweaks are on').waitFor();
    expect(await storage(page, 'kite-profiles')).toBeNull();
  });

  it('creates a restore point on demand and reports its failure as an error', async () => {
    const { page } = await openPage(session, { host: { fail: { restore_point: 'Only one every 24 hours.' } } });
    await started(page);
    await go(page, 'Settings');
    await page.getByRole('button', { name: 'Create' }).click();
    const toast = page.locator('.toast-error', { hasText: "Couldn't create restore point" });
    await toast.waitFor();
    expect(await toast.locator('.toast-body').textContent()).toBe('Only one every 24 hours.');
    expect(await storage(page, 'kite-rp-asked')).toBeNull();
  });

  it('shows the version that the build sets once for the program', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await go(page, 'Settings');
    expect(await page.locator('.version').textContent()).toBe(`Kite Vuvovod Zozovovaz v${programVersion()}`);
  });

  it('reverts everything after a confirmation', async () => {
    const { page } = await openPage(session, { host: { applied: ['nagle_off', 'game_mode'] } });
    await started(page);
    await go(page, 'Settings');
    await page.getByRole('button', { name: 'Revert all' }).click();
    await page.getByRole('dialog').getByText('Revert 2 tweaks?').waitFor();
    await page.getByRole('dialog').getByRole('button', { name: 'Revert all' }).click();
    await page.getByText('Reverted 2 of 2').waitFor();
    expect(await commands(page, 'revert_tweak')).toEqual(['revert_tweak game_mode', 'revert_tweak nagle_off']);
  });
});

describe('window operations', () => {
  it('sends the title-bar buttons, dragging, double-click and the invite link to the host', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await page.locator('#win-min').click();
    await page.locator('#win-max').click();
    await page.locator('#win-close').click();
    await page.locator('.titlebar-text').click();
    await page.locator('.titlebar-name').dblclick();
    await page.getByRole('button', { name: 'Join Discord' }).click();
    await expect.poll(() => commands(page, 'host.')).toEqual([
      'host.minimize',
      'host.toggle_maximize',
      'host.close',
      'host.start_dragging',
      'host.start_dragging',
      'host.toggle_maximize',
      'host.open_url',
    ]);
    const open = (await calls(page)).find((c) => c.cmd === 'host.open_url');
    expect(open?.args).toEqual({ url: expect.stringMatching(/^https:\/\//) });
  });

  it('marks the title bar as the caption for the browser and keeps its buttons out of it', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    const region = (selector: string) =>
      page.locator(selector).evaluate((el) => {
        const style = getComputedStyle(el);
        return style.getPropertyValue('app-region') || style.getPropertyValue('-webkit-app-region');
      });
    expect(await region('.titlebar')).toBe('drag');
    expect(await region('.titlebar-name')).toBe('drag');
    for (const button of ['#win-min', '#win-max', '#win-close']) expect(await region(button)).toBe('no-drag');
  });

  it('shows a notice for a link the host could not open on its own', async () => {
    const { page } = await openPage(session, { host: {} });
    await started(page);
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('kite-link-failed', { detail: 'The link could not be opened: no program is set to open it' })),
    );
    await page.getByText('The link could not be opened: no program is set to open it').waitFor();
    expect(await toastTitles(page)).toContain("Couldn't open the link");
  });
});
