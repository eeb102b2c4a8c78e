// Timing of round trips one after another, shared by the program's benchmark page and the bare
// window's. The browser hands performance.now() out in whole milliseconds, too coarse for a
// round trip; finer readings are had from the clock's edges: each call starts just as the
// clock ticks, and its end is read by spinning on to the next tick, counting the readings, and
// then through one whole tick, which gives the rate of readings at that moment. Between timed
// calls both processes wait longer than between calls made back to back, so each timed call
// wakes them from a deeper sleep; the mean of the same calls back to back is reported beside.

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

/** The middle value and the 99th percentile (nearest rank) of times sorted ascending. */
export function summary(sorted: Float64Array): { median: number; p99: number } {
  const n = sorted.length;
  const middle = n % 2 ? sorted[(n - 1) / 2]! : (sorted[n / 2 - 1]! + sorted[n / 2]!) / 2;
  return { median: middle, p99: sorted[Math.ceil(0.99 * n) - 1]! };
}

/**
 * Times CALLS round trips of call after WARM_UP untimed ones, then CALLS more back to back;
 * reports one line "roundtrip NAME calls=N median_ms=M p99_ms=P back_to_back_mean_ms=B".
 */
export async function timeRoundTrips(
  name: string,
  call: () => Promise<unknown>,
  report: (line: string) => void,
): Promise<void> {
  for (let i = 0; i < WARM_UP; i += 1) {
    nextEdge();
    await call();
  }
  const times = new Float64Array(CALLS);
  for (let i = 0; i < CALLS; i += 1) {
    const start = nextEdge().tick;
    await call();
    const end = nextEdge();
    const whole = nextEdge();
    times[i] = end.tick - end.spins / (whole.spins / (whole.tick - end.tick)) - start;
  }
  times.sort();
  // The same calls back to back, without the clock's spinning in between: their mean.
  const batchStart = performance.now();
  for (let i = 0; i < CALLS; i += 1) await call();
  const backToBack = (performance.now() - batchStart) / CALLS;
  const { median, p99 } = summary(times);
  report(`roundtrip ${name} calls=${CALLS} median_ms=${median.toFixed(4)} p99_ms=${p99.toFixed(4)} back_to_back_mean_ms=${backToBack.toFixed(4)}`);
}
