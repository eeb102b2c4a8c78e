// Command invocation through the host's bridge.
export function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const ipc = window.__KITE_IPC__;
  if (!ipc) return Promise.reject(new Error('The desktop host is not available'));
  return ipc.invoke(cmd, args);
}
