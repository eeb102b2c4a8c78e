// Serves ui/dist the way the program does (same content security policy) and
// opens it in Debian's chromium, either as a plain browser page (preview) or
// with a scripted stand-in for the desktop host's bridge.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize } from 'node:path';
import { execFileSync } from 'node:child_process';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, beforeAll } from 'vitest';

export const DIST = new URL('../dist/', import.meta.url).pathname;
export const SCREENSHOTS = new URL('../screenshots/', import.meta.url).pathname;

const CSP =
  "default-src 'self'; connect-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'";

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
};

export interface Served {
  readonly url: string;
  close(): Promise<void>;
}

export async function serveDist(): Promise<Served> {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error('ui/dist is missing: run npm run build first');
  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? '/', 'http://x').pathname;
    const file = normalize(join(DIST, path === '/' ? 'index.html' : path));
    if (!file.startsWith(DIST) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Security-Policy': CSP,
      'Cache-Control': 'no-store',
    });
    res.end(readFileSync(file));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

function chromiumPath(): string {
  if (existsSync('/usr/bin/chromium')) return '/usr/bin/chromium';
  try {
    return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error("No chromium on this machine: install Debian's chromium package");
  }
}

export function launch(): Promise<Browser> {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: ['--disable-gpu'] });
}

/** Chromium and the served page for one test file: started before its tests, stopped after them. */
export interface Session {
  browser: Browser;
  url: string;
}

export function useSession(): Session {
  const session = {} as Session;
  let served: Served | undefined;
  beforeAll(async () => {
    [session.browser, served] = await Promise.all([launch(), serveDist()]);
    session.url = served.url;
  });
  afterAll(async () => {
    await session.browser?.close();
    await served?.close();
  });
  return session;
}

/** What the scripted host answers. Texts given for failures are the back end's error texts. */
export interface FakeHost {
  elevated?: boolean | 'fail';
  fortnite?: boolean | string;
  applied?: unknown;
  /** list_applied fails with this text (a backup folder the back end refused). */
  appliedError?: string;
  /** begin_batch fails with this text, as while another program's change run holds the lock. */
  runBusy?: string;
  sys?: Record<string, unknown>;
  sysError?: string;
  ping?: Record<string, number>;
  pingError?: string;
  /** Entry ids whose apply, revert or action fails with this text. */
  fail?: Record<string, string>;
  /** Entry ids whose apply, revert or action succeeds with this text instead of the plain one. */
  say?: Record<string, string>;
  /** The answer to check_applied (an empty list when absent). */
  checks?: unknown;
  /** Answers to inspect_tweak by tweak id; others answer the back end's "Unknown tweak" text. */
  inspections?: Record<string, unknown>;
  /** Entry ids or command names whose answers wait until the test calls release(). */
  hold?: readonly string[];
  /** What the open dialog gives: a file, null when cancelled, or the host's error text. */
  openFile?: { name: string; text: string } | null | string;
}

export interface Call {
  readonly cmd: string;
  readonly args: Record<string, unknown>;
  readonly at: number;
  readonly done?: number;
}

export interface OpenOptions {
  host?: FakeHost;
  /** The page's clock starts paused: its timers fire only as the test advances it (page.clock.runFor). */
  pausedClock?: boolean;
  storage?: Record<string, string>;
  width?: number;
  height?: number;
  reducedMotion?: boolean;
  /** Emulates a contrast theme (dark). */
  forcedColors?: boolean;
}

export interface Opened {
  readonly page: Page;
  readonly errors: string[];
  readonly requests: string[];
}

function installFakeHost(cfg: FakeHost): void {
  const calls: { cmd: string; args: Record<string, unknown>; at: number; done?: number }[] = [];
  (window as unknown as { __kiteCalls: typeof calls }).__kiteCalls = calls;
  // Held answers wait here until the test releases their name; a released name no longer waits.
  const held = new Map<string, (() => void)[]>((cfg.hold ?? []).map((name) => [name, []]));
  (window as unknown as { __kiteRelease: (name: string) => void }).__kiteRelease = (name) => {
    const waiting = held.get(name) ?? [];
    held.delete(name);
    for (const go of waiting) go();
  };
  // Tests change what the host answers from here, as another window or the command line would.
  (window as unknown as { __kiteHost: FakeHost }).__kiteHost = cfg;
  const sys = {
    cpu_name: 'Intel Core i5-12400F',
    cores: 6,
    threads: 12,
    cpu_ghz: 2.5,
    ram_total_gb: 31.9,
    ram_used_gb: 11.64,
    gpu_name: 'AMD Radeon RX 6600',
    gpu_vram_gb: 8,
    os: 'Windows 10 Home 22H2',
  };
  const answer = async (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    const id = typeof args.id === 'string' ? args.id : '';
    switch (cmd) {
      case 'list_applied':
        if (cfg.appliedError !== undefined) throw cfg.appliedError;
        return 'applied' in cfg ? cfg.applied : [];
      case 'begin_batch':
        if (cfg.runBusy !== undefined) throw cfg.runBusy;
        return null;
      case 'end_batch':
        return null;
      case 'is_elevated':
        if (cfg.elevated === 'fail') throw 'Registry unavailable';
        return cfg.elevated ?? true;
      case 'is_fortnite_running':
        if (typeof cfg.fortnite === 'string') throw cfg.fortnite;
        return cfg.fortnite ?? false;
      case 'get_system_info':
        if (cfg.sysError) throw cfg.sysError;
        return { ...sys, ...cfg.sys };
      case 'ping_host':
        if (cfg.pingError) throw cfg.pingError;
        return cfg.ping ?? { avg_ms: 23.6, min_ms: 14.2, max_ms: 40.5, loss_pct: 0 };
      case 'check_applied':
        return cfg.checks ?? [];
      case 'inspect_tweak':
        if (cfg.inspections && id in cfg.inspections) return cfg.inspections[id];
        throw `Unknown tweak: ${id}`;
      case 'apply_tweak':
      case 'revert_tweak':
      case 'run_action': {
        const failure = cfg.fail?.[id];
        if (failure !== undefined) throw failure;
        if (cfg.say?.[id] !== undefined) return cfg.say[id];
        return cmd === 'apply_tweak' ? 'Applied' : cmd === 'revert_tweak' ? 'Reverted' : `Finished ${id}`;
      }
      case 'host.save_file':
        return { name: `Chosen ${String(args.name)}` };
      case 'host.open_file':
        if (typeof cfg.openFile === 'string') throw cfg.openFile;
        return cfg.openFile ?? null;
      default:
        if (cmd.startsWith('host.')) return null;
        throw `Command ${cmd} not found`;
    }
  };
  window.__KITE_IPC__ = {
    async invoke(cmd, args) {
      const call: { cmd: string; args: Record<string, unknown>; at: number; done?: number } = {
        cmd,
        args: JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>,
        at: performance.now(),
      };
      calls.push(call);
      const id = typeof args?.id === 'string' ? args.id : '';
      const waiting = held.get(id) ?? held.get(cmd);
      if (waiting) await new Promise<void>((go) => waiting.push(go));
      try {
        return await answer(cmd, args ?? {});
      } finally {
        call.done = performance.now();
      }
    },
  };
}

export async function openPage(session: Session, options: OpenOptions = {}): Promise<Opened> {
  const context = await session.browser.newContext({
    viewport: { width: options.width ?? 1280, height: options.height ?? 820 },
    deviceScaleFactor: 1,
    reducedMotion: options.reducedMotion ? 'reduce' : 'no-preference',
    ...(options.forcedColors ? { forcedColors: 'active', colorScheme: 'dark' } : {}),
  });
  const page = await context.newPage();
  const errors: string[] = [];
  const requests: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  if (options.storage) {
    await page.addInitScript((items: Record<string, string>) => {
      if (sessionStorage.getItem('kite-test-seeded')) return;
      sessionStorage.setItem('kite-test-seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, options.storage);
  }
  if (options.host) await page.addInitScript(installFakeHost, options.host);
  if (options.pausedClock) {
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
  }
  await page.goto(session.url);
  return { page, errors, requests };
}

/** Waits until the start-up sequence has drawn the frame. */
export async function started(page: Page): Promise<void> {
  await page.locator('#content .page-head').waitFor();
}

/** Lets the held answers of an entry id or command name go, and every later one. */
export async function release(page: Page, name: string): Promise<void> {
  await page.evaluate((n) => (window as unknown as { __kiteRelease: (name: string) => void }).__kiteRelease(n), name);
}

/** Until the page has handled what is already queued: its microtasks, a frame and a task. */
export async function settled(page: Page): Promise<void> {
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => setTimeout(done, 0))));
}

export function calls(page: Page): Promise<Call[]> {
  return page.evaluate(() => (window as unknown as { __kiteCalls: Call[] }).__kiteCalls);
}

export async function commands(page: Page, prefix?: string): Promise<string[]> {
  const list = (await calls(page)).map((c) => (typeof c.args.id === 'string' ? `${c.cmd} ${c.args.id}` : c.cmd));
  return prefix ? list.filter((c) => c.startsWith(prefix)) : list;
}

export function storage(page: Page, key: string): Promise<string | null> {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

export async function toastTitles(page: Page): Promise<string[]> {
  return page.locator('#toasts .toast-title').allTextContents();
}

export async function go(page: Page, label: string): Promise<void> {
  await page.locator('.nav-item', { hasText: label }).click();
}
