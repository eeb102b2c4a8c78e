#!/usr/bin/env bash
# `make bench`: runs every benchmark and writes bench/RESULTS.md, each figure beside its floor
# measured in the same run on this machine. Figures that need a window say so and are skipped
# without a display; under Xvfb the screen must be large and true-colour:
#   xvfb-run -a -s "-screen 0 1920x1080x24" make bench
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/linux/bench
mkdir -p "$out"

echo "bench: engine (Google Benchmark)"
build/linux/bin/kite-bench-engine --benchmark_format=console \
  --benchmark_out="$out/engine.json" --benchmark_out_format=json

echo "bench: check_applied with every toggle on (7 runs)"
build/linux/bin/kite-bench-inspect 7 "$out/inspect.json" || true

# Sizes of what ships: the Windows program stripped, the page as built.
sizes="$out/sizes.json"
exe=build/windows/bin/kite.exe
stripped_size=null
if [ -f "$exe" ]; then
  x86_64-w64-mingw32-strip -o "$out/kite.stripped.exe" "$exe"
  stripped_size=$(stat -c %s "$out/kite.stripped.exe")
fi
page_size=$(find ui/dist -type f -printf '%s\n' | awk '{s+=$1} END {print s+0}')
code_size=$(find ui/dist -type f \( -name '*.js' -o -name '*.css' \) -printf '%s\n' | awk '{s+=$1} END {print s+0}')
# Start-up and memory need a window: the program and a bare WebKitGTK window, alternating, each
# timed from launch until the pixel (13, 240) of its window shows the page's accent colour.
display=false
startup_kite=null startup_bare=null mapped_kite=null mapped_bare=null memory_kite=null memory_bare=null
median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "null"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
if [ -n "${DISPLAY:-}" ] && [ -x build/linux/bin/kite-bench-first-frame ]; then
  display=true
  echo "bench: start-up and memory on display $DISPLAY (10 and 9 alternating runs)"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home"
  run() {  # run TITLE PROGRAM: one measured start, in a fresh sandbox and home
    rm -rf "$work/sandbox"
    HOME=$work/home KITE_SANDBOX=$work/sandbox KITE_SANDBOX_ADMIN=1 \
      build/linux/bin/kite-bench-first-frame "$1" 13 240 -- "$2" || true
  }
  : > "$work/kite.txt"; : > "$work/bare.txt"
  for _ in $(seq 10); do
    run "bare window" build/linux/bin/kite-bench-bare-window >> "$work/bare.txt"
    run "Kite Vuvovod Zozovovaz" build/linux/bin/kite >> "$work/kite.txt"
  done
  figure() { awk -v name="$1" '$1 == name {print $2}' "$2" | median; }
  startup_bare=$(figure first_frame_ms "$work/bare.txt"); startup_kite=$(figure first_frame_ms "$work/kite.txt")
  mapped_bare=$(figure window_mapped_ms "$work/bare.txt"); mapped_kite=$(figure window_mapped_ms "$work/kite.txt")
  : > "$work/kite.txt"; : > "$work/bare.txt"
  for _ in $(seq 9); do
    KITE_BENCH_MEMORY=1 run "bare window" build/linux/bin/kite-bench-bare-window | awk '/^memory_mb/ {print $2}' >> "$work/bare.txt"
    KITE_BENCH_MEMORY=1 run "Kite Vuvovod Zozovovaz" build/linux/bin/kite | awk '/^memory_mb/ {print $2}' >> "$work/kite.txt"
  done
  memory_bare=$(median < "$work/bare.txt"); memory_kite=$(median < "$work/kite.txt")
fi

# The command round trip: the program's host with the benchmark build of the page, in a sandbox
# with every toggle on, against the bare window answering script messages at once; alternating.
roundtrip="$out/roundtrip.json"
printf '{"display": %s}\n' "$display" > "$roundtrip"
if [ "$display" = true ] && [ -x build/linux/bin/kite-bench-roundtrip ]; then
  runs=5
  echo "bench: command round trip ($runs alternating runs of 1000 calls each)"
  backups=$(build/linux/bin/kite-bench-toggled-sandbox "$work/toggled" | awk '$1 == "applied" {print $2}')
  : > "$work/rt-kite.txt"; : > "$work/rt-bare.txt"
  for _ in $(seq $runs); do
    timeout 120 build/linux/bin/kite-bench-bare-roundtrip ui/dist-bench >> "$work/rt-bare.txt" 2>/dev/null || true
    rm -rf "$work/sandbox" && cp -a "$work/toggled" "$work/sandbox"
    HOME=$work/home KITE_SANDBOX=$work/sandbox KITE_SANDBOX_ADMIN=1 \
      timeout 120 build/linux/bin/kite-bench-roundtrip >> "$work/rt-kite.txt" 2>&1 || true
  done
  # Lines "... roundtrip NAME calls=N median_ms=M p99_ms=P ...": one figure of one command over the runs.
  rt() { awk -v name="$1" -v key="$2" '{for (i = 1; i < NF; i++) if ($i == "roundtrip" && $(i+1) == name)
           for (j = i + 2; j <= NF; j++) if (index($j, key "=") == 1) print substr($j, length(key) + 2)}' "$3" | median; }
  trip() { printf '{"median": %s, "p99": %s, "back_to_back": %s}' "$(rt "$1" median_ms "$2")" "$(rt "$1" p99_ms "$2")" "$(rt "$1" back_to_back_mean_ms "$2")"; }
  printf '{"display": true, "runs": %s, "backups": %s, "is_elevated": %s, "list_applied": %s, "bare": %s}\n' \
    "$runs" "${backups:-null}" "$(trip is_elevated "$work/rt-kite.txt")" "$(trip list_applied "$work/rt-kite.txt")" \
    "$(trip bare "$work/rt-bare.txt")" > "$roundtrip"
fi
printf '{"kite_exe_stripped": %s, "page_with_fonts": %s, "script_and_style": %s, "display": %s, "cores": %s, "startup": {"kite": %s, "bare": %s}, "mapped": {"kite": %s, "bare": %s}, "memory": {"kite": %s, "bare": %s}}\n' \
  "$stripped_size" "$page_size" "$code_size" "$display" "$(nproc)" \
  "$startup_kite" "$startup_bare" "$mapped_kite" "$mapped_bare" "$memory_kite" "$memory_bare" > "$sizes"

node tools/bench_report.mjs "$out/engine.json" "$sizes" bench/RESULTS.md "$out/inspect.json" "$roundtrip"
echo "bench: wrote bench/RESULTS.md"
