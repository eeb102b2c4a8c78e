import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PREVIEW_SYSTEM, desktopClient, errorText, previewClient, type Client } from './client';

describe('preview answers', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  async function settlesAfter<T>(promise: Promise<T>, ms: number): Promise<T> {
    let done = false;
    void promise.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    return promise;
  }

  it.each([
    ['systemInfo', (c: Client) => c.systemInfo(), 700, PREVIEW_SYSTEM],
    ['applyTweak', (c: Client) => c.applyTweak('game_mode'), 450, 'Applied'],
    ['revertTweak', (c: Client) => c.revertTweak('game_mode'), 350, 'Reverted'],
    ['runAction', (c: Client) => c.runAction('flush_dns'), 900, 'Done'],
    ['ping', (c: Client) => c.ping('1.1.1.1'), 1200, { avg_ms: 28, min_ms: 14, max_ms: 41, loss_pct: 0 }],
  ] as const)('%s', async (_name, call, ms, value) => {
    const client = previewClient(() => 0.5);
    expect(await settlesAfter(call(client) as Promise<unknown>, ms)).toEqual(value);
  });

  it('answers the start-up queries at once', async () => {
    const client = previewClient();
    expect(client.desktop).toBe(false);
    await expect(client.listApplied()).resolves.toBeNull();
    await expect(client.isElevated()).resolves.toBe(true);
    await expect(client.fortniteRunning()).resolves.toBe(false);
  });

  it('answers what a tweak changes and the check of the applied tweaks from the canned chunk', async () => {
    vi.useRealTimers();
    const client = previewClient();
    expect((await client.inspectTweak('game_mode')).rows).toHaveLength(2);
    await expect(client.checkApplied()).resolves.toEqual([]);
  });
});

describe('desktop calls', () => {
  const sent: [string, unknown][] = [];
  let answer: (cmd: string) => Promise<unknown>;
  // The host's bridge: commands reach it through the client, window and link operations through
  // the shell modules, which read it from the window.
  const bridge: KiteIpc = {
    invoke: (cmd, args) => {
      sent.push([cmd, args]);
      return answer(cmd);
    },
  };

  beforeEach(() => {
    sent.length = 0;
    answer = () => Promise.resolve('ok');
    vi.stubGlobal('window', { __KITE_IPC__: bridge });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('sends each operation under its command or reserved name with its arguments', async () => {
    const c = desktopClient(bridge);
    await c.systemInfo();
    await c.listApplied();
    await c.isElevated();
    await c.fortniteRunning();
    await c.applyTweak('game_mode');
    await c.revertTweak('nagle_off');
    await c.runAction('restore_point');
    await c.inspectTweak('game_mode');
    await c.checkApplied();
    await c.beginBatch();
    await c.endBatch();
    await c.ping('1.1.1.1');
    await c.openUrl('https://example.invalid/');
    await c.minimize();
    await c.toggleMaximize();
    await c.close();
    await c.startDragging();
    await c.saveFile('Tournament.json', '{}');
    await c.openFile();
    expect(sent).toEqual([
      ['get_system_info', {}],
      ['list_applied', {}],
      ['is_elevated', {}],
      ['is_fortnite_running', {}],
      ['apply_tweak', { id: 'game_mode' }],
      ['revert_tweak', { id: 'nagle_off' }],
      ['run_action', { id: 'restore_point' }],
      ['inspect_tweak', { id: 'game_mode' }],
      ['check_applied', {}],
      ['begin_batch', {}],
      ['end_batch', {}],
      ['ping_host', { host: '1.1.1.1' }],
      ['host.open_url', { url: 'https://example.invalid/' }],
      ['host.minimize', {}],
      ['host.toggle_maximize', {}],
      ['host.close', {}],
      ['host.start_dragging', {}],
      ['host.save_file', { name: 'Tournament.json', text: '{}' }],
      ['host.open_file', {}],
    ]);
  });

  it('gives the page only the chosen file, or null for a cancelled dialog', async () => {
    const c = desktopClient(bridge);
    answer = () => Promise.resolve({ name: 'Chosen.json' });
    expect(await c.saveFile('T.json', '{}')).toBe('Chosen.json');
    answer = () => Promise.resolve({ name: 'In.json', text: '{"a":1}' });
    expect(await c.openFile()).toEqual({ name: 'In.json', text: '{"a":1}' });
    answer = () => Promise.resolve(null);
    expect(await c.saveFile('T.json', '{}')).toBeNull();
    expect(await c.openFile()).toBeNull();
    answer = () => Promise.reject('In.json is larger than 1 MB, too large for a profile.');
    await expect(c.openFile()).rejects.toThrow(/^In.json is larger than 1 MB, too large for a profile.$/);
  });

  it('rejects with the back end text exactly as it came', async () => {
    answer = () => Promise.reject('Unknown tweak: nope');
    await expect(desktopClient(bridge).applyTweak('nope')).rejects.toThrow(/^Unknown tweak: nope$/);
    answer = () => Promise.reject({ code: 5 });
    await expect(desktopClient(bridge).applyTweak('x')).rejects.toThrow('{"code":5}');
  });
});

describe('error text', () => {
  it.each([
    ['Access denied.', 'Access denied.'],
    [new Error('boom'), 'boom'],
    [42, '42'],
    [undefined, 'undefined'],
  ])('%s', (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});
