import { describe, expect, it } from 'vitest';
import { isSwallowedKey } from './input';

const press = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean }> = {}) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
});

describe('swallowed keys', () => {
  it.each([
    [press('F5'), true],
    [press('F5', { ctrl: true }), true],
    [press('F12', { shift: true }), true],
    [press('r', { ctrl: true }), true],
    [press('R', { ctrl: true, shift: true }), true],
    [press('u', { meta: true }), true],
    [press('p', { ctrl: true }), true],
    [press('I', { ctrl: true, shift: true }), true],
    [press('j', { meta: true, shift: true }), true],
    [press('C', { ctrl: true, shift: true }), true],
    [press('c', { ctrl: true }), false],
    [press('i', { ctrl: true }), false],
    [press('r'), false],
    [press('F4'), false],
    [press('a', { ctrl: true }), false],
  ])('%j → %s', (e, swallowed) => {
    expect(isSwallowedKey(e)).toBe(swallowed);
  });
});
