// The floor of the command round trip, in the bare window: a script message to its handler,
// which answers at once by evaluating window.__bareAnswer(...) in the page. Reports, and says
// it is done, through the same channel.
import { timeRoundTrips } from './timing';

interface BareWindow {
  webkit: { messageHandlers: { bare: { postMessage(text: string): void } } };
  __bareAnswer?: (value: unknown) => void;
}

const page = window as unknown as BareWindow;
const post = (text: string): void => page.webkit.messageHandlers.bare.postMessage(text);
let settle: (value: unknown) => void = () => {};
page.__bareAnswer = (value) => settle(value);
const roundTrip = (i: number): Promise<unknown> =>
  new Promise((resolve) => {
    settle = resolve;
    post(String(i));
  });

let next = 0;
void timeRoundTrips('bare', () => roundTrip((next += 1)), post).finally(() => post('roundtrip done'));
