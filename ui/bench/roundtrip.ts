// The command round trip as the page makes it: the page's own client, one call after another,
// each timed from the call until its promise settles. The figures go to the console (the
// benchmark host writes it to its standard error), then the page closes its window.
import { desktopClient, errorText } from '../src/client';
import { timeRoundTrips } from './timing';

async function main(): Promise<void> {
  // The benchmark host defines the bridge before the page's script runs, as the program's host does.
  const client = desktopClient(window.__KITE_IPC__!);
  const report = (line: string): void => console.log(line);
  try {
    const applied = await client.listApplied();
    report(`roundtrip backups=${Array.isArray(applied) ? applied.length : 0}`);
    await timeRoundTrips('is_elevated', () => client.isElevated(), report);
    await timeRoundTrips('list_applied', () => client.listApplied(), report);
  } catch (reason) {
    report(`roundtrip error ${errorText(reason)}`);
  }
  report('roundtrip done');
  await client.close();
}

void main();
