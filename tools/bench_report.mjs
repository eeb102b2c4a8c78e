// Turns the benchmark results into bench/RESULTS.md: each figure, its floor measured in the same
// run, their ratio and the target.
//   node tools/bench_report.mjs ENGINE.json SIZES.json OUT.md [INSPECT.json] [ROUNDTRIP.json]
import { existsSync, readFileSync, writeFileSync } from "node:fs";

const [enginePath, sizesPath, outPath, inspectPath, roundtripPath] = process.argv.slice(2);
const engine = JSON.parse(readFileSync(enginePath, "utf8"));
const sizes = JSON.parse(readFileSync(sizesPath, "utf8"));

const toMs = { ns: 1e-6, us: 1e-3, ms: 1, s: 1000 };
const runs = new Map(engine.benchmarks.map((b) => [b.name.replace(/^kite::BM_/, "").replace(/\/iterations:\d+$/, ""), b]));
const ms = (name) => {
  const b = runs.get(name);
  return b && !b.error_occurred ? b.real_time * toMs[b.time_unit] : undefined;
};
const counter = (name, key) => runs.get(name)?.[key];

const fmtMs = (v) => (v === undefined ? "—" : v >= 100 ? `${v.toFixed(0)} ms` : v >= 1 ? `${v.toFixed(1)} ms` : `${(v * 1000).toFixed(0)} µs`);
const fmtRatio = (v) => (v === undefined || !Number.isFinite(v) ? "—" : `${v.toFixed(2)}×`);
const fmtMBs = (v) => (v === undefined ? "—" : `${(v / 1e6).toFixed(0)} MB/s`);
const fmtKB = (v) => (v == null ? "—" : `${(v / 1000).toFixed(1)} KB`);
const fmtMB = (v) => (v == null ? "—" : `${(v / 1e6).toFixed(2)} MB`);
const verdict = (ok) => (ok === undefined ? "—" : ok ? "met" : "missed");

const rows = [];
const ratioRow = (figure, name, target, limit) => {
  const value = ms(`${name}_engine`);
  const floor = ms(`${name}_floor`);
  const ratio = value !== undefined && floor ? value / floor : undefined;
  rows.push([figure, fmtMs(value), fmtMs(floor), fmtRatio(ratio), target, verdict(ratio === undefined ? undefined : ratio <= limit)]);
};

const tweaks = counter("RegistryTweaksInMemory_engine", "tweaks");
ratioRow(`apply + revert of ${tweaks ?? "every"} registry tweaks, in-memory registry`, "RegistryTweaksInMemory", "≤ 3× raw operations", 3);
const sandboxTweaks = counter("RegistryTweaksOnTheSandbox_engine", "tweaks");
ratioRow(`apply + revert of ${sandboxTweaks ?? "every"} registry tweaks, sandbox`, "RegistryTweaksOnTheSandbox", "≤ 3× raw operations", 3);
ratioRow(`\`list_applied\` with ${counter("ListApplied_engine", "backups") ?? "?"} backups`, "ListApplied", "≤ 3× raw operations", 3);
ratioRow("save + load of a backup", "BackupSaveLoad", "≤ 3× raw operations", 3);

const rewrites = counter("ToggleOnLargeSandbox_engine", "rewrites_per_command");
rows.push(["`registry.reg` rewrites per `apply_tweak` / `revert_tweak`", rewrites === undefined ? "—" : rewrites.toFixed(2), "—", "—", "exactly one", verdict(rewrites === undefined ? undefined : rewrites === 1)]);
const toggle = ms("ToggleOnLargeSandbox_engine");
const perCommand = toggle === undefined ? undefined : toggle / 2;
const fileMiB = counter("ToggleOnLargeSandbox_engine", "file_MiB");
const write = runs.get("RegistryFileWrite")?.bytes_per_second;
rows.push([`one toggle on a ${fileMiB ? fileMiB.toFixed(0) : 70} MiB \`registry.reg\` (program running)`, fmtMs(perCommand), write ? `${fmtMs((fileMiB * 1048576 / write) * 1000)} (one write)` : "—", perCommand && write ? fmtRatio(perCommand / ((fileMiB * 1048576 / write) * 1000)) : "—", "≤ 500 ms", verdict(perCommand === undefined ? undefined : perCommand <= 500)]);

const copy = runs.get("RegistryFileCopy_floor")?.bytes_per_second;
for (const [label, name] of [["parse", "RegistryFileParse"], ["write", "RegistryFileWrite"]]) {
  const rate = runs.get(name)?.bytes_per_second;
  rows.push([`${label} of a 70 MiB \`registry.reg\``, fmtMBs(rate), `${fmtMBs(copy)} (memory copy)`, rate && copy ? fmtRatio(copy / rate) : "—", "≥ 200 MB/s", verdict(rate === undefined ? undefined : rate >= 200e6)]);
}

rows.push(["`kite.exe` (stripped, front end embedded)", fmtMB(sizes.kite_exe_stripped), "—", "—", "≤ 4 MB", verdict(sizes.kite_exe_stripped == null ? undefined : sizes.kite_exe_stripped <= 4e6)]);
rows.push(["page with fonts", fmtKB(sizes.page_with_fonts), "—", "—", "≤ 400 KB", verdict(sizes.page_with_fonts <= 400e3)]);
rows.push(["script and style sheet", fmtKB(sizes.script_and_style), "—", "—", "≤ 84 KB", verdict(sizes.script_and_style <= 84e3)]);

const windowRow = (figure, measured, format, target, limit) => {
  if (!sizes.display) {
    rows.push([figure, "skipped: no display", "—", "—", target, "—"]);
    return;
  }
  const ratio = measured?.kite && measured?.bare ? measured.kite / measured.bare : undefined;
  rows.push([figure, format(measured?.kite), `${format(measured?.bare)} (bare window)`, fmtRatio(ratio), target, verdict(ratio === undefined || limit === undefined ? undefined : ratio <= limit)]);
};
const inspect = inspectPath && existsSync(inspectPath) ? JSON.parse(readFileSync(inspectPath, "utf8")) : undefined;
const inspectRatio = inspect && inspect.floor_ms ? inspect.check_ms / inspect.floor_ms : undefined;
rows.push([`\`check_applied\` with ${inspect?.applied ?? "every"} toggles on, sandbox (median of 7)`, fmtMs(inspect?.check_ms),
  `${fmtMs(inspect?.floor_ms)} (\`list_applied\` + ${inspect?.reads ?? "one"} reads)`, fmtRatio(inspectRatio), "≤ 2× one read per recorded setting",
  verdict(inspectRatio === undefined ? undefined : inspectRatio <= 2)]);
windowRow("start-up to the dashboard's first frame (median of 10)", sizes.startup, fmtMs, "≤ 1.1× the bare window", 1.1);
windowRow("… of which until the window is on the screen (the host's part)", sizes.mapped, fmtMs, "—", undefined);
windowRow("memory 5 s after start-up, program and its browser processes (PSS, median of 9)", sizes.memory, (v) => (v == null ? "—" : `${v.toFixed(0)} MB`), "≤ 1.1× the bare window", 1.1);
const roundtrip = roundtripPath && existsSync(roundtripPath) ? JSON.parse(readFileSync(roundtripPath, "utf8")) : undefined;
const fmtTrip = (t) => (t?.median == null ? "—" : `${fmtMs(t.median)}, p99 ${fmtMs(t.p99)} (back to back: ${fmtMs(t.back_to_back ?? undefined)})`);
// is_elevated is answered on the event loop; list_applied's body runs on a worker and lists both
// backup folders, which two thread wake-ups and the listing keep above 1.5× here.
for (const [command, label, most] of [["is_elevated", "`is_elevated`", 1.5], ["list_applied", `\`list_applied\` with ${roundtrip?.backups ?? "every toggle's"} backups`, 2]]) {
  const figure = `command round trip page → host → page, ${label} (median and 99th percentile of 1000 calls, median of ${roundtrip?.runs ?? "the"} runs)`;
  const target = `≤ ${most}× bare script message`;
  if (!roundtrip?.display) {
    rows.push([figure, "skipped: no display", "—", "—", target, "—"]);
    continue;
  }
  const trip = roundtrip[command];
  const ratio = trip?.median != null && roundtrip.bare?.median ? trip.median / roundtrip.bare.median : undefined;
  const batchRatio = trip?.back_to_back != null && roundtrip.bare?.back_to_back ? trip.back_to_back / roundtrip.bare.back_to_back : undefined;
  rows.push([figure, fmtTrip(trip), `${fmtTrip(roundtrip.bare)}, bare script message`, `${fmtRatio(ratio)} (${fmtRatio(batchRatio)})`, target, verdict(ratio === undefined ? undefined : ratio <= most)]);
}

const ctx = engine.context;
const lines = [
  "# Benchmark results",
  "",
  `Written by \`make bench\` on ${ctx.date}: ${sizes.cores} cores (${ctx.num_cpus} reported to the benchmark library, ${ctx.mhz_per_cpu} MHz), load average ${ctx.load_avg?.map((l) => l.toFixed(1)).join(" / ") ?? "unknown"}.`,
  "Every floor is measured in the same run on the same machine; times are wall-clock means over the runs the benchmark library chose.",
  "",
  "| figure | value | floor | ratio | target | |",
  "|---|---|---|---|---|---|",
  ...rows.map((r) => `| ${r.join(" | ")} |`),
  "",
  "Floors: the registry tweaks' floor makes the same registry calls and the same backup file write, read and removal through the machine port without the engine (on the sandbox, one locked rewrite of `registry.reg` per command, as the engine does); `list_applied`'s lists the backup folder and reads every file; the backup's writes and reads the same text atomically; parse and write are set against one copy of the same bytes in memory; the toggle against one write of the file; `check_applied`'s is `list_applied` and one read per recorded setting, one PowerShell start counting as the read of every setting only PowerShell can see (DNS servers, Wi-Fi power management and roaming, memory compression, the pagefiles), as the check reads them all in one run.",
  "",
  sizes.display
    ? "Start-up is timed from launch until the pixel (13, 240) of the window shows the page's accent colour, polled on the X root window every 2 ms; the bare window is GTK 3 + WebKitGTK 4.1 at the program's size loading a one-line page of that colour from a custom scheme, with WebKit's own defaults (the program paints on the CPU without a compositor, which the bare window does not). Memory is the proportional set size of the program and every process below it. The command round trip is timed in the page: a benchmark build of it (the page's own client, 100 untimed calls, then 1000 one after another) on the program's own host, in a sandbox with every toggle on, against the bare window at the same size whose script messages are answered at once by evaluating a script, timed by the same code; the browser reads performance.now() in whole milliseconds, so each call starts on a tick of that clock and its end is read by spinning on to the next tick at a measured rate. In brackets, the mean of 1000 more calls made back to back, and its ratio: between timed calls both processes sleep longer than between calls back to back, which costs each timed call some wake-up."
    : "Start-up and memory need a window: run `xvfb-run -a -s \"-screen 0 1920x1080x24\" make bench`.",
  "",
];
writeFileSync(outPath, lines.join("\n"));
