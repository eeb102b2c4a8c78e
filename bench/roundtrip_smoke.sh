#!/usr/bin/env bash
# The round-trip benchmark's programs run and print their figures (no time is asserted):
#   roundtrip_smoke.sh HOST BARE DIST   under a display, in a fresh sandbox and home.
set -euo pipefail
host=$1 bare=$2 dist=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
figures() {  # figures NAME FILE: the report line of NAME, with a median and a 99th percentile
  grep -E "roundtrip $1 calls=1000 median_ms=[0-9.]+ p99_ms=[0-9.]+" "$2" >/dev/null ||
    fail "no figures for $1 in: $(cat "$2")"
}

timeout 120 "$bare" "$dist" > "$work/bare.txt" 2>&1 || fail "the bare window ended with $?: $(cat "$work/bare.txt")"
figures bare "$work/bare.txt"

mkdir "$work/home"
HOME=$work/home KITE_SANDBOX=$work/sandbox KITE_SANDBOX_ADMIN=1 timeout 120 "$host" > "$work/host.txt" 2>&1 ||
  fail "the benchmark host ended with $?: $(cat "$work/host.txt")"
figures is_elevated "$work/host.txt"
figures list_applied "$work/host.txt"
! grep -q "roundtrip error" "$work/host.txt" || fail "a call failed: $(grep 'roundtrip error' "$work/host.txt")"
grep -q "roundtrip done" "$work/host.txt" || fail "the page did not finish"
echo "round-trip programs ran: $(grep -ho 'roundtrip [a-z_]* calls=[^ ]* median_ms=[^ ]*' "$work/bare.txt" "$work/host.txt" | tr '\n' ';')"
