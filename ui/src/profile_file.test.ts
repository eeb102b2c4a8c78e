import { describe, expect, it } from 'vitest';
import { findEntry } from './catalogue';
import { PROFILE_FILE_LIMIT, profileFileName, profileFileText, readProfileFile } from './profile_file';
import { exportProfile, importProfile } from './profile_transfer';
import { PROFILES_KEY, readProfiles } from './storage';
import { harness } from './testing';

const isToggle = (id: string): boolean => findEntry(id)?.kind === 'toggle';
const file = (members: Record<string, unknown>): string => JSON.stringify({ format: 'kite-profile', version: 1, ...members });
const SAVED = { name: 'Tournament', ids: ['nagle_off', 'game_mode'], saved: '2026-03-04T05:06:07.089Z' };

describe('profile files', () => {
  it('are written in the documented format', () => {
    const text = profileFileText(SAVED, '1.0.0');
    expect(JSON.parse(text)).toEqual({
      format: 'kite-profile',
      version: 1,
      name: 'Tournament',
      tweaks: ['nagle_off', 'game_mode'],
      written_by: '1.0.0',
    });
    expect(text.endsWith('}\n')).toBe(true);
    expect(profileFileName('Tournament')).toBe('Tournament.json');
  });

  it('read back what they hold and ignore members they do not know', () => {
    expect(readProfileFile('t.json', profileFileText(SAVED, '1.0.0'), isToggle)).toEqual({
      ok: true,
      name: 'Tournament',
      ids: ['nagle_off', 'game_mode'],
    });
    const later = file({ version: 4, name: ' Later ', tweaks: ['game_mode', 'game_mode'], colour: 'red' });
    expect(readProfileFile('l.json', later, isToggle)).toEqual({ ok: true, name: 'Later', ids: ['game_mode'] });
    expect(readProfileFile('e.json', file({ name: 'é'.repeat(30), tweaks: [] }), isToggle).ok).toBe(true);
    expect(readProfileFile('f.json', '{"format":"kite-profile","version":2.0,"name":"A","tweaks":[]}', isToggle).ok).toBe(true);
  });

  it.each([
    ['', 'it is not JSON'],
    ['{"format":', 'it is not JSON'],
    ['["kite-profile"]', 'it is not a JSON object'],
    ['null', 'it is not a JSON object'],
    [JSON.stringify({ version: 1, name: 'A', tweaks: [] }), 'its format is not "kite-profile"'],
    [file({ format: 'Kite-Profile', name: 'A', tweaks: [] }), 'its format is not "kite-profile"'],
    [file({ version: undefined, name: 'A', tweaks: [] }), 'its version is not a whole number from 1'],
    [file({ version: 0, name: 'A', tweaks: [] }), 'its version is not a whole number from 1'],
    [file({ version: '1', name: 'A', tweaks: [] }), 'its version is not a whole number from 1'],
    [file({ version: 1.5, name: 'A', tweaks: [] }), 'its version is not a whole number from 1'],
    [file({ version: -1, name: 'A', tweaks: [] }), 'its version is not a whole number from 1'],
    [file({ tweaks: [] }), 'it has no name'],
    [file({ name: 7, tweaks: [] }), 'it has no name'],
    [file({ name: '   ', tweaks: [] }), 'its name is not 1 to 30 characters long'],
    [file({ name: 'x'.repeat(31), tweaks: [] }), 'its name is not 1 to 30 characters long'],
    [file({ name: 'A' }), 'its tweaks are not a list of names'],
    [file({ name: 'A', tweaks: 'game_mode' }), 'its tweaks are not a list of names'],
    [file({ name: 'A', tweaks: ['game_mode', 5] }), 'its tweaks are not a list of names'],
    ['{"format":"kite-profile","version":1,"name":"A","tweaks":[],"tweaks":["game_mode"]}', 'it names a member twice'],
    ['{"format":"kite-profile","version":1,"name":"A","twe\\u0061ks":[],"tweaks":[]}', 'it names a member twice'],
    ['{"format":"kite-profile","version":1,"name":"A","tweaks":[],"x":[{"k":"a,\\"k"},{"k":1,"k":2}]}', 'it names a member twice'],
  ])('refuse %s: %s', (text, why) => {
    expect(readProfileFile('x.json', text, isToggle)).toEqual({ ok: false, error: `x.json is not a Kite Zozovovaz profile: ${why}.` });
  });

  it('list unknown identifiers once each, actions and other spellings included', () => {
    const text = file({ name: 'A', tweaks: ['game_mode', 'Game_Mode', 'warp_drive', 'flush_dns', 'warp_drive'] });
    expect(readProfileFile('friend.json', text, isToggle)).toEqual({
      ok: false,
      error: "friend.json names tweaks this version doesn't have: Game_Mode, warp_drive, flush_dns.",
    });
    const many = file({ name: 'A', tweaks: Array.from({ length: 13 }, (_, i) => `t${i}`) });
    const read = readProfileFile('p.json', many, isToggle);
    expect(read.ok ? '' : read.error).toBe("p.json names tweaks this version doesn't have: t0, t1, t2, t3, t4, t5, t6, t7, t8, t9 and 3 more.");
  });

  it('take one name in separate objects, and names in strings, as no repeat', () => {
    const text = '{"format":"kite-profile","version":1,"name":"k","tweaks":["name"],"x":[{"k":"a,\\"k\\"\\\\"},{"k":["k"]}]}';
    expect(readProfileFile('x.json', text, isToggle)).toEqual({ ok: false, error: "x.json names tweaks this version doesn't have: name." });
  });

  it('refuse a text over 1 MB without reading it', () => {
    const huge = file({ name: 'A', tweaks: [] }).padEnd(PROFILE_FILE_LIMIT + 1, ' ');
    expect(readProfileFile('big.json', huge, isToggle)).toEqual({ ok: false, error: 'big.json is larger than 1 MB, too large for a profile.' });
  });
});

describe('export and import', () => {
  it('round-trip a saved profile through the dialogs', async () => {
    const out = harness({ save: { name: 'Chosen.json' } });
    await exportProfile(out.ctx, SAVED);
    expect(out.saved.map((s) => s.name)).toEqual(['Tournament.json']);
    expect(out.notices).toEqual([{ kind: 'success', title: 'Exported "Tournament"', body: 'Saved as Chosen.json.' }]);

    const into = harness({ open: [{ name: 'Chosen.json', text: out.saved[0]?.text ?? '' }] });
    into.store.setItem(PROFILES_KEY, JSON.stringify([{ name: 'Streaming', ids: ['fso_off'], saved: SAVED.saved }]));
    expect(await importProfile(into.ctx)).toBe(true);
    const profiles = readProfiles(into.store);
    expect(profiles.map((p) => [p.name, p.ids])).toEqual([['Streaming', ['fso_off']], ['Tournament', ['nagle_off', 'game_mode']]]);
    expect(Number.isNaN(Date.parse(profiles[1]?.saved ?? ''))).toBe(false);
    expect(into.notices).toEqual([{ kind: 'success', title: 'Imported "Tournament"', body: '2 tweaks · Load it to switch them on.' }]);
    expect(into.calls).toEqual([]);
  });

  it.each([
    ['a malformed file', { name: 'notes.json', text: 'hello' }, 'notes.json is not a Kite Zozovovaz profile: it is not JSON.'],
    ['unknown identifiers', { name: 'new.json', text: file({ name: 'New', tweaks: ['game_mode', 'warp_drive'] }) }, "new.json names tweaks this version doesn't have: warp_drive."],
    ['an oversized file the host refused', 'big.json is larger than 1 MB, too large for a profile.', 'big.json is larger than 1 MB, too large for a profile.'],
  ])('refuse %s with a notice and change nothing', async (_, opened, body) => {
    const h = harness({ open: [opened] });
    const before = JSON.stringify([SAVED]);
    h.store.setItem(PROFILES_KEY, before);
    expect(await importProfile(h.ctx)).toBe(false);
    expect(h.notices).toEqual([{ kind: 'error', title: "Couldn't import profile", body }]);
    expect(h.store.getItem(PROFILES_KEY)).toBe(before);
    expect(h.calls).toEqual([]);
  });

  it('ask the danger question for a danger tweak the file names, and leave it out on a no', async () => {
    const text = file({ name: 'Risky', tweaks: ['game_mode', 'memory_integrity_off'] });
    const h = harness({ open: [{ name: 'r.json', text }], answers: [false] });
    expect(await importProfile(h.ctx)).toBe(true);
    expect(h.questions.map((q) => [q.title, q.danger])).toEqual([['Turn off Memory Integrity (VBS)?', true]]);
    expect(readProfiles(h.store).map((p) => p.ids)).toEqual([['game_mode']]);
    expect(h.notices.at(-1)?.body).toBe('1 tweak · Load it to switch them on. Left out: Turn off Memory Integrity (VBS).');
    const kept = harness({ open: [{ name: 'r.json', text }], answers: [true] });
    expect(await importProfile(kept.ctx)).toBe(true);
    expect(readProfiles(kept.store).map((p) => p.ids)).toEqual([['game_mode', 'memory_integrity_off']]);
    expect(kept.calls).toEqual([]);
  });

  it('ask before an import replaces a profile of the same name', async () => {
    const text = file({ name: 'Tournament', tweaks: ['game_mode'] });
    const kept = harness({ open: [{ name: 't.json', text }], answers: [false] });
    kept.store.setItem(PROFILES_KEY, JSON.stringify([SAVED]));
    expect(await importProfile(kept.ctx)).toBe(false);
    expect(kept.questions.map((q) => q.title)).toEqual(['Replace "Tournament"?']);
    expect(readProfiles(kept.store)).toEqual([SAVED]);
    expect(kept.notices).toEqual([]);

    const replaced = harness({ open: [{ name: 't.json', text }], answers: [true] });
    replaced.store.setItem(PROFILES_KEY, JSON.stringify([SAVED]));
    expect(await importProfile(replaced.ctx)).toBe(true);
    expect(readProfiles(replaced.store).map((p) => p.ids)).toEqual([['game_mode']]);
  });

  it('do nothing when a dialog is cancelled, and tell a failed save', async () => {
    const cancelled = harness({ open: [null], save: { name: null } });
    expect(await importProfile(cancelled.ctx)).toBe(false);
    await exportProfile(cancelled.ctx, SAVED);
    expect(cancelled.notices).toEqual([]);
    const failed = harness({ save: "Couldn't save Tournament.json: Permission denied" });
    await exportProfile(failed.ctx, SAVED);
    expect(failed.notices).toEqual([{ kind: 'error', title: "Couldn't export profile", body: "Couldn't save Tournament.json: Permission denied" }]);
  });
});
