// Opens a web address in the user's default browser, through the host.
export function openUrl(url: string): Promise<void> {
  const ipc = window.__KITE_IPC__;
  if (!ipc) return Promise.resolve();
  return ipc.invoke('host.open_url', { url }).then(() => undefined);
}
