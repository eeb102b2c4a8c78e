import { describe, expect, it } from 'vitest';
import { CATALOGUE, TOGGLES, findEntry, type Entry } from './catalogue';
import { BOOST_IDS, recommendedToApply } from './lists';
import {
  applyEntry,
  applyRecommended,
  boost,
  entryClicked,
  loadProfile,
  offerRestorePoint,
  precheck,
  revertEntry,
  revertEverything,
  revertPage,
  runEntry,
} from './ops';
import { APPLIED_KEY, RP_ASKED_KEY } from './storage';
import { harness } from './testing';

function entry(id: string): Entry {
  const e = findEntry(id);
  if (!e) throw new Error(`no entry ${id}`);
  return e;
}

const ADMIN = TOGGLES.find((e) => e.admin && !e.fortnite && !e.danger) as Entry;
const GAME = TOGGLES.find((e) => e.fortnite && !e.admin) as Entry;
const PLAIN = entry('game_mode');
const DANGER = TOGGLES.find((e) => e.danger) as Entry;
const ACTION = CATALOGUE.performance.tweaks.find((e) => e.kind === 'action') as Entry;

describe('precheck', () => {
  it.each([
    ['admin entry, not elevated', ADMIN, { elevated: false }, false, 'Needs administrator', []],
    ['admin entry, elevated', ADMIN, { elevated: true }, true, undefined, []],
    ['game entry, game running', GAME, { fortnite: true }, false, 'Close Fortnite first', ['is_fortnite_running']],
    ['game entry, game closed', GAME, { fortnite: false }, true, undefined, ['is_fortnite_running']],
    ['game entry, query fails', GAME, { fortnite: 'tasklist failed' }, false, "Couldn't check Fortnite", ['is_fortnite_running']],
    ['plain entry', PLAIN, { elevated: false, fortnite: true }, true, undefined, []],
  ] as const)('%s', async (_name, e, script, ok, title, calls) => {
    const h = harness(script);
    expect(await precheck(h.ctx, e)).toBe(ok);
    expect(h.notices.map((n) => n.title)).toEqual(title ? [title] : []);
    expect(h.notices.every((n) => n.kind === 'error')).toBe(true);
    expect(h.calls).toEqual(calls);
  });

  it('carries the query failure as the notice body', async () => {
    const h = harness({ fortnite: 'tasklist failed' });
    await precheck(h.ctx, GAME);
    expect(h.notices[0]?.body).toBe('tasklist failed');
  });
});

describe('switching one entry', () => {
  it('records a switch-on in the applied set and storage, with the restart body', async () => {
    const rebooting = TOGGLES.find((e) => e.reboot && !e.admin && !e.fortnite && !e.danger) ?? entry('visual_effects');
    const h = harness({}, ['nagle_off']);
    expect(await applyEntry(h.ctx, rebooting)).toBe(true);
    expect([...h.ctx.state.applied]).toEqual(['nagle_off', rebooting.id]);
    expect(JSON.parse(h.store.getItem(APPLIED_KEY) ?? '')).toEqual(['nagle_off', rebooting.id]);
    expect(h.notices).toEqual([{ kind: 'success', title: `${rebooting.title} on`, body: 'Restart your PC to finish.' }]);
    expect(h.ctx.state.busy.size).toBe(0);
  });

  it('leaves the set alone and shows the back end text when a switch fails, quiet or not', async () => {
    const h = harness({ fail: { game_mode: 'Access denied — this tweak needs Kite Zozovovaz to run as administrator.' } });
    expect(await applyEntry(h.ctx, PLAIN, true)).toBe(false);
    expect(h.ctx.state.applied.size).toBe(0);
    expect(h.store.getItem(APPLIED_KEY)).toBeNull();
    expect(h.notices).toEqual([
      {
        kind: 'error',
        title: `Couldn't apply: ${PLAIN.title}`,
        body: 'Access denied — this tweak needs Kite Zozovovaz to run as administrator.',
      },
    ]);
  });

  it('switches off as an info notice, and quiet switches show nothing on success', async () => {
    const h = harness({}, ['game_mode', 'nagle_off']);
    expect(await revertEntry(h.ctx, PLAIN)).toBe(true);
    expect(await revertEntry(h.ctx, entry('nagle_off'), true)).toBe(true);
    expect(h.notices).toEqual([{ kind: 'info', title: `${PLAIN.title} off`, body: '' }]);
    expect(h.store.getItem(APPLIED_KEY)).toBe('[]');
  });

  it('refuses switching a game entry off while the game runs', async () => {
    const h = harness({ fortnite: true }, [GAME.id]);
    expect(await revertEntry(h.ctx, GAME)).toBe(false);
    expect(h.ctx.state.applied.has(GAME.id)).toBe(true);
    expect(h.calls).toEqual(['is_fortnite_running']);
  });

  it('marks the entry busy only while its command is in flight', async () => {
    const h = harness();
    const seen: boolean[] = [];
    h.ctx.busyChanged = (id) => seen.push(h.ctx.state.busy.has(id));
    const done = applyEntry(h.ctx, PLAIN);
    await done;
    expect(seen).toEqual([true, false]);
  });

  it('shows the action answer as the body and never touches the applied set', async () => {
    const h = harness({ fail: {} });
    await runEntry(h.ctx, ACTION);
    expect(h.notices).toEqual([{ kind: 'success', title: ACTION.title, body: `Ran ${ACTION.id}` }]);
    const f = harness({ fail: { [ACTION.id]: 'no luck' } });
    await runEntry(f.ctx, ACTION);
    expect(f.notices).toEqual([{ kind: 'error', title: `${ACTION.title} failed`, body: 'no luck' }]);
    expect(f.ctx.state.applied.size).toBe(0);
  });
});

describe('restore point question', () => {
  it('is asked once, recorded on Skip, and not asked again', async () => {
    const h = harness({ answers: [false] });
    await offerRestorePoint(h.ctx);
    await offerRestorePoint(h.ctx);
    expect(h.questions.map((q) => q.title)).toEqual(['Create a restore point first?']);
    expect(h.questions[0]?.cancel).toBe('Skip');
    expect(h.store.getItem(RP_ASKED_KEY)).toBe('1');
    expect(h.calls).toEqual([]);
  });

  it('goes on with a warning when the restore point fails', async () => {
    const h = harness({ fail: { restore_point: 'System Restore is off.' } });
    await offerRestorePoint(h.ctx);
    expect(h.calls).toEqual(['run_action restore_point']);
    expect(h.notices.map((n) => [n.kind, n.title, n.body])).toEqual([
      ['info', 'Creating restore point…', 'This can take up to a minute.'],
      ['warn', 'No restore point', 'System Restore is off. You can still continue.'],
    ]);
  });
});

describe('card clicks', () => {
  it('sends nothing and asks nothing more when a danger switch-on is declined', async () => {
    const h = harness({ answers: [false] });
    expect(await entryClicked(h.ctx, DANGER)).toBe(false);
    expect(h.questions.map((q) => [q.title, q.confirm, q.danger])).toEqual([[`${DANGER.title}?`, 'Turn it off anyway', true]]);
    expect(h.calls).toEqual([]);
    expect(h.store.getItem(RP_ASKED_KEY)).toBeNull();
  });

  it('escapes the danger description in the dialog body', async () => {
    const h = harness({ answers: [false] });
    await entryClicked(h.ctx, { ...DANGER, desc: '<b>x</b> & "y"' });
    expect(h.questions[0]?.body).toBe('&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;');
  });

  it('switches an applied danger entry off without a question', async () => {
    const h = harness({}, [DANGER.id]);
    expect(await entryClicked(h.ctx, DANGER)).toBe(true);
    expect(h.questions).toEqual([]);
    expect(h.calls).toEqual([`revert_tweak ${DANGER.id}`]);
  });

  it('ignores a click on an entry that is busy', async () => {
    const h = harness();
    h.ctx.state.busy.add(PLAIN.id);
    expect(await entryClicked(h.ctx, PLAIN)).toBe(false);
    expect(h.calls).toEqual([]);
  });

  it('offers the restore point before the first switch-on', async () => {
    const h = harness({ answers: [true] });
    await entryClicked(h.ctx, PLAIN);
    expect(h.calls).toEqual(['run_action restore_point', 'apply_tweak game_mode']);
  });
});

describe('page batches', () => {
  it('applies recommended Performance toggles one by one and says some need a restart', async () => {
    const h = harness();
    h.store.setItem(RP_ASKED_KEY, '1');
    let started = 0;
    expect(await applyRecommended(h.ctx, 'performance', () => (started += 1))).toBe(true);
    expect(started).toBe(1);
    expect(h.calls).toEqual(recommendedToApply('performance', new Set()).map((e) => `apply_tweak ${e.id}`));
    expect(h.notices).toEqual([{ kind: 'success', title: 'Applied 21 of 21 tweaks', body: 'Some need a restart to finish.' }]);
  });

  it('says All set without asking when every eligible toggle is on', async () => {
    const h = harness({}, recommendedToApply('network', new Set()).map((e) => e.id));
    expect(await applyRecommended(h.ctx, 'network', () => undefined)).toBe(false);
    expect(h.notices.map((n) => n.title)).toEqual(['All set']);
    expect(h.questions).toEqual([]);
  });

  it('goes on past refused entries and ends with a warn summary', async () => {
    const h = harness({ fortnite: 'probe broke' });
    h.store.setItem(RP_ASKED_KEY, '1');
    await applyRecommended(h.ctx, 'rendering', () => undefined);
    const taken = recommendedToApply('rendering', new Set());
    const games = taken.filter((e) => e.fortnite).length;
    expect(games).toBeGreaterThan(0);
    expect(h.notices.filter((n) => n.title === "Couldn't check Fortnite")).toHaveLength(games);
    expect(h.notices.at(-1)).toMatchObject({ kind: 'warn', title: `Applied ${taken.length - games} of ${taken.length} tweaks` });
  });

  it('reverts a page with one failure and counts in the singular', async () => {
    const h = harness({ fail: { nagle_off: 'Registry is locked.' } }, ['nagle_off', 'cloudflare_dns', 'game_mode']);
    expect(await revertPage(h.ctx, 'network')).toBe(true);
    const inPageOrder = CATALOGUE.network.tweaks.filter((e) => e.id === 'nagle_off' || e.id === 'cloudflare_dns');
    expect(h.calls).toEqual(inPageOrder.map((e) => `revert_tweak ${e.id}`));
    expect(h.notices.map((n) => [n.kind, n.title])).toEqual([
      ['error', `Couldn't revert: ${entry('nagle_off').title}`],
      ['success', 'Reverted 1 tweak'],
    ]);
    expect([...h.ctx.state.applied].sort()).toEqual(['game_mode', 'nagle_off']);
  });

  it('says Nothing to revert for a page with nothing on', async () => {
    const h = harness({}, ['game_mode']);
    expect(await revertPage(h.ctx, 'network')).toBe(false);
    expect(h.notices).toEqual([{ kind: 'info', title: 'Nothing to revert', body: 'No tweaks on this page are active.' }]);
  });
});

describe('boost', () => {
  it('refuses the six admin entries when not elevated and warns in the summary', async () => {
    const h = harness({ elevated: false });
    h.store.setItem(RP_ASKED_KEY, '1');
    expect(await boost(h.ctx)).toBe(true);
    expect(h.notices.filter((n) => n.title === 'Needs administrator')).toHaveLength(6);
    expect(h.notices.at(-1)).toEqual({
      kind: 'warn',
      title: 'Applied 11 of 17 tweaks',
      body: 'Some tweaks failed — see the messages above.',
    });
  });

  it('is already boosted without a question when all seventeen are on', async () => {
    const h = harness({}, BOOST_IDS);
    expect(await boost(h.ctx)).toBe(false);
    expect(h.notices).toEqual([{ kind: 'info', title: 'Already boosted', body: 'All recommended tweaks are on.' }]);
    expect(h.questions).toEqual([]);
    expect(h.calls).toEqual([]);
  });

  it('refuses the three game entries while the game runs', async () => {
    const h = harness({ fortnite: true });
    h.store.setItem(RP_ASKED_KEY, '1');
    await boost(h.ctx);
    expect(h.notices.filter((n) => n.title === 'Close Fortnite first')).toHaveLength(3);
    expect(h.notices.at(-1)?.title).toBe('Applied 14 of 17 tweaks');
  });
});

describe('profiles and revert everything', () => {
  it('loads a profile: switches on what it holds, off what it lacks, ignores unknown ids', async () => {
    const h = harness({}, ['disable_memory_compression', 'game_mode']);
    h.store.setItem(RP_ASKED_KEY, '1');
    await loadProfile(h.ctx, { name: 'Tournament', ids: ['nagle_off', 'game_mode', 'gone_tweak'], saved: '' }, () => undefined);
    expect(h.calls.sort()).toEqual(['apply_tweak nagle_off', 'revert_tweak disable_memory_compression']);
    expect(h.notices.map((n) => n.title)).toEqual(['Loaded "Tournament"']);
    expect([...h.ctx.state.applied].sort()).toEqual(['game_mode', 'nagle_off']);
  });

  it('reverts every applied toggle after confirming, and only after', async () => {
    const declined = harness({ answers: [false] }, ['game_mode', 'nagle_off']);
    await revertEverything(declined.ctx);
    expect(declined.questions[0]?.title).toBe('Revert 2 tweaks?');
    expect(declined.calls).toEqual([]);

    const h = harness({ fail: { nagle_off: 'nope' } }, ['nagle_off', 'game_mode', 'flush_dns']);
    await revertEverything(h.ctx);
    expect(h.calls).toEqual(['revert_tweak game_mode', 'revert_tweak nagle_off']);
    expect(h.notices.at(-1)).toEqual({ kind: 'warn', title: 'Reverted 1 of 2', body: '' });
  });

  it('says Nothing to revert without a dialog when no toggle is on', async () => {
    const h = harness({}, ['flush_dns']);
    await revertEverything(h.ctx);
    expect(h.questions).toEqual([]);
    expect(h.notices).toEqual([{ kind: 'info', title: 'Nothing to revert', body: 'No tweaks are active.' }]);
  });
});
