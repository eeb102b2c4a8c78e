// The one way pages reach the back end and the window: the host's bridge in
// the desktop program, canned answers when the page is opened in a browser.
import { checks, inspection } from './canned';
import { downloadFile, pickFile } from './preview_files';

// The bridge sends a number that is not finite as null.
export interface SystemInfo {
  readonly cpu_name: string;
  readonly cores: number | null;
  readonly threads: number | null;
  readonly cpu_ghz: number | null;
  readonly ram_total_gb: number | null;
  readonly ram_used_gb: number | null;
  readonly gpu_name: string;
  readonly gpu_vram_gb: number | null;
  readonly os: string;
}

export interface PingStats {
  readonly avg_ms: number;
  readonly min_ms: number;
  readonly max_ms: number;
  readonly loss_pct: number;
}

/** One setting a tweak touches: the value before (from its backup), the value it sets and now. */
export interface ChangeRow {
  readonly setting: string;
  readonly before: string | null;
  readonly sets: string;
  /** null: the setting can't be read back. */
  readonly now: string | null;
  /** 'set by another tweak': another tweak that is on wrote it since, which does not count as undone. */
  readonly state: 'as set' | 'changed since' | 'will change' | 'already so' | "can't check" | 'set by another tweak';
}

export interface Inspection {
  readonly applied: boolean;
  readonly rows: readonly ChangeRow[];
}

export interface AppliedCheck {
  readonly id: string;
  readonly effect: 'in effect' | 'partly' | 'not at all' | "can't check";
}

/** A file the user chose in the open dialog: its name (never a path) and its text. */
export interface ChosenFile {
  readonly name: string;
  readonly text: string;
}

export interface Client {
  readonly desktop: boolean;
  /** The host asks its own danger question in place of the page's. */
  readonly hostConfirmsDanger?: boolean;
  systemInfo(): Promise<SystemInfo>;
  listApplied(): Promise<unknown>;
  isElevated(): Promise<boolean>;
  fortniteRunning(): Promise<boolean>;
  applyTweak(id: string): Promise<string>;
  revertTweak(id: string): Promise<string>;
  runAction(id: string): Promise<string>;
  inspectTweak(id: string): Promise<Inspection>;
  checkApplied(): Promise<readonly AppliedCheck[]>;
  /** Holds the back end's run lock from the start of a batch to its end; fails while another program's run holds it. */
  beginBatch(): Promise<void>;
  endBatch(): Promise<void>;
  ping(host: string): Promise<PingStats>;
  openUrl(url: string): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  startDragging(): Promise<void>;
  /** Writes `text` to a file the user picks in the save dialog, offering `name`: that file's name, or null when cancelled. */
  saveFile(name: string, text: string): Promise<string | null>;
  /** The file the user picks in the open dialog, or null when cancelled. */
  openFile(): Promise<ChosenFile | null>;
}

/** The back end's error text exactly as it came; anything else as text. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return typeof reason === 'object' && reason !== null ? JSON.stringify(reason) : String(reason);
  } catch {
    return String(reason);
  }
}

export const PREVIEW_SYSTEM: SystemInfo = {
  cpu_name: 'AMD Ryzen 7 5800X3D',
  cores: 8,
  threads: 16,
  cpu_ghz: 3.4,
  ram_total_gb: 32,
  ram_used_gb: 11.6,
  gpu_name: 'NVIDIA GeForce RTX 4070',
  gpu_vram_gb: 12,
  os: 'Windows 11 Pro 23H2',
};

function after<T>(ms: number, value: () => T): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value()), ms));
}

export function previewClient(random: () => number = Math.random): Client {
  const nothing = (): Promise<void> => Promise.resolve();
  return {
    desktop: false,
    systemInfo: () => after(700, () => PREVIEW_SYSTEM),
    listApplied: () => Promise.resolve(null),
    isElevated: () => Promise.resolve(true),
    fortniteRunning: () => Promise.resolve(false),
    applyTweak: () => after(450, () => 'Applied'),
    revertTweak: () => after(350, () => 'Reverted'),
    runAction: () => after(900, () => 'Done'),
    inspectTweak: (id) => Promise.resolve(inspection(id)),
    checkApplied: () => Promise.resolve(checks()),
    beginBatch: nothing,
    endBatch: nothing,
    ping: () => after(1200, () => ({ avg_ms: 18 + random() * 20, min_ms: 14, max_ms: 41, loss_pct: 0 })),
    openUrl: (url) => {
      window.open(url, '_blank', 'noopener,noreferrer');
      return Promise.resolve();
    },
    minimize: nothing,
    toggleMaximize: nothing,
    close: nothing,
    startDragging: nothing,
    saveFile: downloadFile,
    openFile: pickFile,
  };
}

/** The client inside the desktop program, over the bridge its host defined. */
export function desktopClient(ipc: KiteIpc): Client {
  // Separate chunks, fetched only inside the desktop program. Commands go straight to the bridge:
  // the start-up's first questions leave at once instead of after a fetch.
  const win = import('./shell/window');
  const opener = import('./shell/opener');

  async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    try {
      return (await ipc.invoke(cmd, args)) as T;
    } catch (reason) {
      throw new Error(errorText(reason));
    }
  }

  return {
    desktop: true,
    hostConfirmsDanger: ipc.confirmsDanger === true,
    systemInfo: () => call('get_system_info'),
    listApplied: () => call('list_applied'),
    isElevated: () => call('is_elevated'),
    fortniteRunning: () => call('is_fortnite_running'),
    applyTweak: (id) => call('apply_tweak', { id }),
    revertTweak: (id) => call('revert_tweak', { id }),
    runAction: (id) => call('run_action', { id }),
    inspectTweak: (id) => call('inspect_tweak', { id }),
    checkApplied: () => call('check_applied'),
    beginBatch: () => call('begin_batch'),
    endBatch: () => call('end_batch'),
    ping: (host) => call('ping_host', { host }),
    openUrl: async (url) => (await opener).openUrl(url),
    minimize: async () => (await win).minimize(),
    toggleMaximize: async () => (await win).toggleMaximize(),
    close: async () => (await win).close(),
    startDragging: async () => (await win).startDragging(),
    saveFile: async (name, text) => (await call<{ name: string } | null>('host.save_file', { name, text }))?.name ?? null,
    openFile: async () => (await call<ChosenFile | null>('host.open_file')) ?? null,
  };
}

export function createClient(): Client {
  const ipc = window.__KITE_IPC__;
  return ipc ? desktopClient(ipc) : previewClient();
}
