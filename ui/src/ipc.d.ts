// The bridge that the desktop host defines before any page script runs.
interface KiteIpc {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** The host asks its own question before a danger tweak goes on (the elevated Windows program). */
  readonly confirmsDanger?: boolean;
}

interface Window {
  __KITE_IPC__?: KiteIpc;
}

interface ImportMetaEnv {
  /** Invite address behind "Join Discord", set at build time. */
  readonly VITE_DISCORD_URL?: string;
}
