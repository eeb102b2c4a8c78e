// Operations on the program's own window, under the host's reserved names.
function call(name: string): Promise<void> {
  const ipc = window.__KITE_IPC__;
  if (!ipc) return Promise.resolve();
  return ipc.invoke(`host.${name}`, {}).then(() => undefined);
}

export const minimize = (): Promise<void> => call('minimize');
export const toggleMaximize = (): Promise<void> => call('toggle_maximize');
export const close = (): Promise<void> => call('close');
export const startDragging = (): Promise<void> => call('start_dragging');
