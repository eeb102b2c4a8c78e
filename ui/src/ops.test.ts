import { describe, expect, it } from 'vitest';
import { CATALOGUE, TOGGLES, findEntry, type Entry } from './catalogue';
import { BOOST_IDS, recommendedToApply } from './lists';
import {
  answerRemark,
  applyEntry,
  applyRecommended,
  applySummary,
  boost,
  boostSummary,
  entryClicked,
  loadProfile,
  newTally,
  offerRestorePoint,
  precheck,
  profileSummary,
  revertEntry,
  revertEverything,
  revertEverythingSummary,
  revertPage,
  revertPageSummary,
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
    expect(h.notices).toEqual([{ kind: 'success', title: `Switched on: ${rebooting.title}`, body: 'Restart your PC to finish.' }]);
    expect(h.ctx.state.busy.size).toBe(0);
  });

  it('shows what an answer says beyond its plain word, and nothing more for a plain answer', async () => {
    const setAside = 'An earlier backup of this tweak could not be used and was set aside.';
    const h = harness({ say: { game_mode: `Applied. ${setAside}` } });
    expect(await applyEntry(h.ctx, PLAIN)).toBe(true);
    expect(h.notices).toEqual([
      { kind: 'success', title: `Switched on: ${PLAIN.title}`, body: '' },
      { kind: 'warn', title: PLAIN.title, body: setAside },
    ]);
    const plain = harness();
    await applyEntry(plain.ctx, PLAIN);
    expect(plain.notices.map((n) => n.kind)).toEqual(['success']);
  });

  it.each([
    ['Applied', ''],
    ['Reverted', ''],
    ['DNS set to 8.8.8.8', ''],
    ["Nagle's algorithm disabled", ''],
    ['Power plan switched', ''],
    ['Applied. An earlier backup was set aside.', 'An earlier backup was set aside.'],
    ['Power plan switched. An earlier backup was set aside.', 'An earlier backup was set aside.'],
  ])('takes no success answer for a remark: %j', async (answer, remark) => {
    expect(answerRemark(answer)).toBe(remark);
    const h = harness({ say: { game_mode: answer } });
    await applyEntry(h.ctx, PLAIN);
    expect(h.notices.filter((n) => n.kind === 'warn').map((n) => n.body)).toEqual(remark ? [remark] : []);
  });

  it('leaves the set alone and shows the back end text when a switch fails, quiet or not', async () => {
    const h = harness({ fail: { game_mode: 'Access denied — this tweak needs Kite Zozovovaz to run as administrator.' } });
    expect(await applyEntry(h.ctx, PLAIN, newTally())).toBe(false);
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
    expect(await revertEntry(h.ctx, entry('nagle_off'), newTally())).toBe(true);
    expect(h.notices).toEqual([{ kind: 'info', title: `Switched off: ${PLAIN.title}`, body: '' }]);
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

describe('while the restore point is made', () => {
  /** A harness whose restore point answers only when `finish` is called. */
  function slowRestorePoint(script: Parameters<typeof harness>[0] = {}, applied: string[] = []) {
    let finish = (): void => undefined;
    const done = new Promise<void>((resolve) => (finish = resolve));
    const h = harness({ ...script, hold: { restore_point: done } }, applied);
    const settled = async (): Promise<void> => {
      for (let i = 0; i < 50; i += 1) await Promise.resolve();
    };
    return { ...h, finish, settled };
  }

  it('holds clicks, batches and switch-offs behind it, then sends each once in click order', async () => {
    const h = slowRestorePoint({}, ['nagle_off']);
    const clicks = [entryClicked(h.ctx, PLAIN)];
    await h.settled();
    expect(h.calls).toEqual(['run_action restore_point']);
    expect(h.ctx.state.busy.has(PLAIN.id)).toBe(true);
    clicks.push(entryClicked(h.ctx, PLAIN), entryClicked(h.ctx, entry('high_perf_plan')), entryClicked(h.ctx, entry('nagle_off')));
    const batch = applyRecommended(h.ctx, 'performance');
    await h.settled();
    expect(h.calls).toEqual(['run_action restore_point']);
    expect(h.questions).toHaveLength(1);

    h.finish();
    expect(await Promise.all(clicks)).toEqual([true, false, true, true]);
    await batch;
    const rest = recommendedToApply('performance', new Set(['game_mode', 'high_perf_plan'])).map((e) => `apply_tweak ${e.id}`);
    expect(h.calls).toEqual([
      'run_action restore_point',
      'apply_tweak game_mode',
      'apply_tweak high_perf_plan',
      'revert_tweak nagle_off',
      ...rest,
    ]);
    expect(h.notices.filter((n) => n.title === `Switched on: ${PLAIN.title}`)).toHaveLength(1);
    expect(h.notices.at(-1)).toMatchObject({ kind: 'success', title: 'Applied 21 of 21 tweaks' });
  });

  it('asks the danger question for each danger entry a profile would switch on, and skips it on a no', async () => {
    const others = TOGGLES.filter((e) => e.danger && e.id !== DANGER.id);
    const profile = { name: 'Risky', ids: [PLAIN.id, DANGER.id, ...others.map((e) => e.id)], saved: '' };
    const declined = harness({ answers: [false, true] });
    declined.store.setItem(RP_ASKED_KEY, '1');
    await loadProfile(declined.ctx, profile);
    expect(declined.questions.map((q) => [q.title, q.confirm])).toEqual(
      [DANGER, ...others].map((e) => [`${e.title}?`, 'Turn it off anyway']),
    );
    expect(declined.calls.sort()).toEqual([PLAIN.id, ...others.map((e) => e.id)].map((id) => `apply_tweak ${id}`).sort());

    // Already on: nothing to ask. With a host that asks its own: the page asks nothing.
    const on = harness({}, [DANGER.id]);
    on.store.setItem(RP_ASKED_KEY, '1');
    await loadProfile(on.ctx, { name: 'On', ids: [DANGER.id], saved: '' });
    expect(on.questions).toEqual([]);
    const hosted = harness({ hostConfirmsDanger: true });
    hosted.store.setItem(RP_ASKED_KEY, '1');
    await loadProfile(hosted.ctx, { name: 'Risky', ids: [DANGER.id], saved: '' });
    expect(hosted.questions).toEqual([]);
    expect(hosted.calls).toEqual([`apply_tweak ${DANGER.id}`]);
  });

  it('lets a profile load wait for an entry in flight instead of sending it again', async () => {
    let answer = (): void => undefined;
    const h = harness({ hold: { nagle_off: new Promise<void>((resolve) => (answer = resolve)) } });
    h.store.setItem(RP_ASKED_KEY, '1');
    const click = entryClicked(h.ctx, entry('nagle_off'));
    const load = loadProfile(h.ctx, { name: 'Quiet', ids: ['nagle_off', 'game_mode'], saved: '' });
    await Promise.resolve();
    answer();
    await Promise.all([click, load]);
    expect(h.calls.sort()).toEqual(['apply_tweak game_mode', 'apply_tweak nagle_off']);
    expect(h.notices.at(-1)).toEqual({ kind: 'success', title: 'Loaded "Quiet"', body: '' });
  });
});

describe('without administrator rights', () => {
  it('makes no offer and leaves the question for a run with rights', async () => {
    const h = harness({ elevated: false });
    expect(await entryClicked(h.ctx, PLAIN)).toBe(true);
    expect(h.questions).toEqual([]);
    expect(h.calls).toEqual(['apply_tweak game_mode']);
    expect(h.store.getItem(RP_ASKED_KEY)).toBeNull();

    h.ctx.state.elevated = true;
    await offerRestorePoint(h.ctx);
    expect(h.questions.map((q) => q.title)).toEqual(['Create a restore point first?']);
  });
});

describe('card clicks', () => {
  it('names the direction apart from titles that say "Turn off"', async () => {
    const turnOff = entry('transparency_off');
    expect(turnOff.title).toMatch(/^Turn off/);
    const h = harness({}, []);
    h.store.setItem(RP_ASKED_KEY, '1');
    await entryClicked(h.ctx, turnOff);
    await entryClicked(h.ctx, turnOff);
    expect(h.notices.map((n) => [n.kind, n.title])).toEqual([
      ['success', `Switched on: ${turnOff.title}`],
      ['info', `Switched off: ${turnOff.title}`],
    ]);
  });

  it('sends nothing and asks nothing more when a danger switch-on is declined', async () => {
    const h = harness({ answers: [false] });
    expect(await entryClicked(h.ctx, DANGER)).toBe(false);
    expect(h.questions.map((q) => [q.title, q.confirm, q.danger])).toEqual([[`${DANGER.title}?`, 'Turn it off anyway', true]]);
    expect(h.calls).toEqual([]);
    expect(h.store.getItem(RP_ASKED_KEY)).toBeNull();
  });

  it('leaves the danger question to a host that asks its own', async () => {
    const h = harness({ hostConfirmsDanger: true });
    h.store.setItem(RP_ASKED_KEY, '1');
    expect(await entryClicked(h.ctx, DANGER)).toBe(true);
    expect(h.questions).toEqual([]);
    expect(h.calls).toEqual([`apply_tweak ${DANGER.id}`]);
  });

  it('asks the danger question with the description as written', async () => {
    const h = harness({ answers: [false] });
    await entryClicked(h.ctx, { ...DANGER, desc: '<b>x</b> & "y"' });
    expect(h.questions[0]?.body).toBe('<b>x</b> & "y"');
  });

  it('switches an applied danger entry off without a question', async () => {
    const h = harness({}, [DANGER.id]);
    expect(await entryClicked(h.ctx, DANGER)).toBe(true);
    expect(h.questions).toEqual([]);
    expect(h.calls).toEqual([`revert_tweak ${DANGER.id}`]);
  });

  it.each([
    ['declined', true, [false], 1, []],
    ['confirmed', true, [true], 1, ['run_action clear_event_logs']],
    ['refused for want of rights, with no question first', false, [], 0, []],
  ])('asks before clearing the event logs: %s', async (_name, elevated, answers, asked, sent) => {
    const h = harness({ elevated, answers });
    await entryClicked(h.ctx, entry('clear_event_logs'));
    expect(h.questions.map((q) => [q.title, q.confirm, q.danger])).toEqual(asked ? [['Clear Windows event logs?', 'Clear event logs', true]] : []);
    expect(h.calls).toEqual(sent);
    expect(h.notices.map((n) => n.title)).toEqual(elevated ? (sent.length ? [entry('clear_event_logs').title] : []) : ['Needs administrator']);
  });

  it('ignores a click on an entry that is busy', async () => {
    const h = harness();
    h.ctx.state.busy.set(PLAIN.id, new Promise(() => undefined));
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
    expect(await applyRecommended(h.ctx, 'performance')).toBe(true);
    expect(h.calls).toEqual(recommendedToApply('performance', new Set()).map((e) => `apply_tweak ${e.id}`));
    expect(h.notices).toEqual([{ kind: 'success', title: 'Applied 21 of 21 tweaks', body: 'Some need a restart to finish.' }]);
  });

  it('says All set without asking when every eligible toggle is on', async () => {
    const h = harness({}, recommendedToApply('network', new Set()).map((e) => e.id));
    expect(await applyRecommended(h.ctx, 'network')).toBe(false);
    expect(h.notices.map((n) => n.title)).toEqual(['All set']);
    expect(h.questions).toEqual([]);
  });

  it('goes on past refused entries and ends with a warn summary', async () => {
    const h = harness({ fortnite: 'probe broke' });
    h.store.setItem(RP_ASKED_KEY, '1');
    await applyRecommended(h.ctx, 'rendering');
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
      ['warn', 'Reverted 1 tweak'],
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
  it('folds the six refused admin entries into a warn summary when not elevated', async () => {
    const h = harness({ elevated: false });
    expect(await boost(h.ctx)).toBe(true);
    const refused = BOOST_IDS.filter((id) => entry(id).admin).map((id) => entry(id).title);
    expect(refused).toHaveLength(6);
    expect(h.notices).toEqual([
      { kind: 'warn', title: 'Applied 11 of 17 tweaks', body: `Needs administrator: ${refused.join(', ')}.` },
    ]);
    expect(h.questions).toEqual([]);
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
    const games = ['fn_competitive', 'fn_no_motion_blur', 'fn_vsync_off'].map((id) => entry(id).title);
    expect(h.notices).toEqual([
      { kind: 'warn', title: 'Applied 14 of 17 tweaks', body: `Close Fortnite first: ${games.join(', ')}.` },
    ]);
  });
});

describe('batch summaries', () => {
  const tally = (taken: number, done: number, refused: Record<string, string[]> = {}) => ({
    taken,
    done,
    refused: new Map(Object.entries(refused)),
  });
  const ADMIN_REFUSED = { 'Needs administrator': ['A', 'B'] };

  it.each([
    ['all applied', applySummary(tally(1, 1), false), 'success', 'Applied 1 of 1 tweak', ''],
    ['some refused', applySummary(tally(3, 1, ADMIN_REFUSED), true), 'warn', 'Applied 1 of 3 tweaks', 'Needs administrator: A, B. Some need a restart to finish.'],
    ['none applied', applySummary(tally(2, 0, ADMIN_REFUSED), true), 'error', 'Applied 0 of 2 tweaks', 'Needs administrator: A, B.'],
    ['one refused, one failed', applySummary(tally(3, 1, { 'Needs administrator': ['A'] }), false), 'warn', 'Applied 1 of 3 tweaks', 'Needs administrator: A. Some tweaks failed — see the messages above.'],
    ['page reverted', revertPageSummary(tally(1, 1)), 'success', 'Reverted 1 tweak', ''],
    ['page revert all failed', revertPageSummary(tally(2, 0)), 'error', 'Reverted 0 tweaks', 'Some tweaks failed — see the messages above.'],
    ['page revert partly', revertPageSummary(tally(3, 2)), 'warn', 'Reverted 2 tweaks', 'Some tweaks failed — see the messages above.'],
    ['boost all', boostSummary(tally(17, 17)), 'success', 'Applied 17 of 17 tweaks', 'Restart Fortnite to feel the difference.'],
    ['boost one of one', boostSummary(tally(1, 1)), 'success', 'Applied 1 of 1 tweak', 'Restart Fortnite to feel the difference.'],
    ['boost none', boostSummary(tally(2, 0, ADMIN_REFUSED)), 'error', 'Applied 0 of 2 tweaks', 'Needs administrator: A, B.'],
    ['everything reverted', revertEverythingSummary(tally(2, 2)), 'success', 'Reverted 2 of 2', ''],
    ['everything failed', revertEverythingSummary(tally(2, 0)), 'error', 'Reverted 0 of 2', 'Some tweaks failed — see the messages above.'],
    ['profile loaded', profileSummary('Tournament', tally(3, 3)), 'success', 'Loaded "Tournament"', ''],
    ['profile with nothing to change', profileSummary('Tournament', tally(0, 0)), 'success', 'Loaded "Tournament"', ''],
    ['profile partly', profileSummary('Tournament', tally(3, 1, ADMIN_REFUSED)), 'warn', 'Loaded "Tournament"', 'Needs administrator: A, B.'],
    ['profile refused whole', profileSummary('Tournament', tally(2, 0, ADMIN_REFUSED)), 'error', 'Couldn\'t load "Tournament"', 'Needs administrator: A, B.'],
  ] as const)('%s', (_name, notice, kind, title, body) => {
    expect(notice).toEqual({ kind, title, body });
  });
});

describe('profiles and revert everything', () => {
  it('loads a profile: switches on what it holds, off what it lacks, ignores unknown ids', async () => {
    const h = harness({}, ['disable_memory_compression', 'game_mode']);
    h.store.setItem(RP_ASKED_KEY, '1');
    await loadProfile(h.ctx, { name: 'Tournament', ids: ['nagle_off', 'game_mode', 'gone_tweak'], saved: '' });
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
    expect(h.notices.at(-1)).toEqual({ kind: 'warn', title: 'Reverted 1 of 2', body: 'Some tweaks failed — see the messages above.' });
  });

  it.each([
    ['switched on since start-up', ['game_mode', 'nagle_off'], ['revert_tweak game_mode', 'revert_tweak nagle_off']],
    ['switched off since start-up', [], []],
    ['no list (preview mode)', null, ['revert_tweak game_mode']],
  ])('reverts what the back end holds as on: %s', async (_name, listed, sent) => {
    const h = harness({ listed }, ['game_mode']);
    await revertEverything(h.ctx);
    expect(h.calls).toEqual(sent);
    expect(h.notices.at(-1)?.title).toBe(sent.length ? `Reverted ${sent.length} of ${sent.length}` : 'Nothing to revert');
  });

  it('says Nothing to revert without a dialog when no toggle is on', async () => {
    const h = harness({}, ['flush_dns']);
    await revertEverything(h.ctx);
    expect(h.questions).toEqual([]);
    expect(h.notices).toEqual([{ kind: 'info', title: 'Nothing to revert', body: 'No tweaks are active.' }]);
  });
});

describe('batches under the run lock', () => {
  const ANOTHER = 'Another change is running in Kite Zozovovaz. Try again once it has finished.';
  const on = recommendedToApply('performance', new Set()).map((e) => e.id);
  // Each batch with a set of applied toggles that gives it something to do.
  const batches: readonly [string, readonly string[], (h: ReturnType<typeof harness>) => Promise<unknown>][] = [
    ['boost', [], (h) => boost(h.ctx)],
    ['apply recommended', [], (h) => applyRecommended(h.ctx, 'performance')],
    ['revert a page', on, (h) => revertPage(h.ctx, 'performance')],
    ['load a profile', on, (h) => loadProfile(h.ctx, { name: 'Mine', ids: ['game_mode'], saved: '' })],
    ['revert everything', on, (h) => revertEverything(h.ctx)],
  ];

  it.each(batches)('%s sends nothing and says why while another run holds the lock', async (_, applied, run) => {
    const h = harness({ batchRefused: ANOTHER }, applied);
    h.store.setItem(RP_ASKED_KEY, '1');
    await run(h);
    expect(h.calls).toEqual([]);
    expect(h.notices).toEqual([{ kind: 'error', title: 'Nothing was changed', body: ANOTHER }]);
  });

  it.each(batches)('%s holds the lock once, from its first switch to its summary', async (_, applied, run) => {
    const h = harness({}, applied);
    h.store.setItem(RP_ASKED_KEY, '1');
    await run(h);
    expect(h.calls.length).toBeGreaterThan(0);
    expect(h.batches).toEqual({ open: 0, begun: 1 });
  });
});
