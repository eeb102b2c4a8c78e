// Timing of round trips one after another, shared by the program's benchmark page and the bare
// window's. The browser hands performance.now() out in whole milliseconds, too coarse for a
// round trip; finer readings are had from the clock's edges: each call starts just as the
// clock ticks, and its end is read by spinning on to the next tick and counting the spins, at
// a rate measured over whole ticks.

export const WARM_UP = 100;
export const CALLS = 1000;

interface Edge {
  readonly tick: number; // the clock's reading just after it ticked
  readonly spins: number; // readings taken before it did
}

function nextEdge(): Edge {
  const from = performance.now();
  let spins = 0;
  let now = from;
  while (now === from) {
    now = performance.now();
    spins += 1;
  }
  return { tick: now, spins };
}

// Clock readings per millisecond, the median over several whole ticks.
function spinsPerMs(): number {
  let edge = nextEdge();
  const rates: number[] = [];
  for (let i = 0; i < 15; i += 1) {
    const next = nextEdge();
    rates.push(next.spins / (next.tick - edge.tick));
    edge = next;
  }
  rates.sort((a, b) => a - b);
  return rates[Math.floor(rates.length / 2)]!;
}

/** The middle value and the 99th percentile (nearest rank) of times sorted ascending. */
export function summary(sorted: Float64Array): { median: number; p99: number } {
  const n = sorted.length;
  const middle = n % 2 ? sorted[(n - 1) / 2]! : (sorted[n / 2 - 1]! + sorted[n / 2]!) / 2;
  return { median: middle, p99: sorted[Math.ceil(0.99 * n) - 1]! };
}

/** Times CALLS round trips of call after WARM_UP untimed ones; reports one line "roundtrip NAME ...". */
export async function timeRoundTrips(
  name: string,
  call: () => Promise<unknown>,
  report: (line: string) => void,
): Promise<void> {
  for (let i = 0; i < WARM_UP; i += 1) await call();
  const rate = spinsPerMs();
  const times = new Float64Array(CALLS);
  for (let i = 0; i < CALLS; i += 1) {
    const start = nextEdge().tick;
    await call();
    const end = nextEdge();
    times[i] = end.tick - end.spins / rate - start;
  }
  times.sort();
  const { median, p99 } = summary(times);
  report(`roundtrip ${name} calls=${CALLS} median_ms=${median.toFixed(4)} p99_ms=${p99.toFixed(4)} clock_spins_per_ms=${rate.toFixed(0)}`);
}
