#!/usr/bin/env bash
# A second start of kite on the same machine (sandbox) hands over to the running window and
# ends; a start against another sandbox opens its own window; a start whose guard another
# process holds without answering opens its window anyway. Under its own Xvfb.
#   single_instance_e2e.sh KITE KITE_TEST_CHILD
set -euo pipefail
kite=$1 child=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

windows_of() {  # the number of kite windows of one process (--all: every condition, not any)
  xdotool search --all --pid "$1" --onlyvisible --name . 2>/dev/null | wc -l
}
wait_for_window() {
  for _ in $(seq 1 150); do
    [ "$(windows_of "$1")" -ge 1 ] && return 0
    kill -0 "$1" 2>/dev/null || fail "kite ended before showing its window"
    sleep 0.2
  done
  fail "no window after 30 s"
}

KITE_SANDBOX=$work/one "$kite" >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
wait_for_window "$first"

start=$(date +%s)
KITE_SANDBOX=$work/one timeout 30 "$kite" >"$work/second.log" 2>&1 || fail "the second start failed: $(cat "$work/second.log")"
[ $(( $(date +%s) - start )) -lt 20 ] || fail "the second start took too long to hand over"
kill -0 "$first" 2>/dev/null || fail "the running window went away"
[ "$(windows_of "$first")" -eq 1 ] || fail "the running program has $(windows_of "$first") windows"

KITE_SANDBOX=$work/two "$kite" >"$work/other.log" 2>&1 &
other=$!
pids+=("$other")
wait_for_window "$other"

# The abstract name a running kite listens on, read from the socket table by its descriptors.
guard_of() {
  local inodes
  inodes=$(ls -l "/proc/$1/fd" 2>/dev/null | sed -n 's/.*socket:\[\([0-9]*\)\]$/\1/p')
  for inode in $inodes; do
    awk -v inode="$inode" '$7 == inode && $8 ~ /^@kite-zozovovaz-/ { print substr($8, 2) }' /proc/net/unix
  done | head -1
}
KITE_SANDBOX=$work/three "$kite" >"$work/three.log" 2>&1 &
three=$!
pids+=("$three")
wait_for_window "$three"
guard=
for _ in $(seq 100); do
  guard=$(guard_of "$three")
  [ -n "$guard" ] && break
  sleep 0.1
done
[ -n "$guard" ] || fail "the running kite listens on no guard socket"
kill "$three"
wait "$three" 2>/dev/null || true
# Any program of the user may take the name first; it must not keep kite from starting.
"$child" "squat:$guard" >"$work/squat.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^held$' "$work/squat.log" 2>/dev/null && break; sleep 0.1; done
grep -q '^held$' "$work/squat.log" || fail "the squatter could not take $guard: $(cat "$work/squat.log")"
KITE_SANDBOX=$work/three "$kite" >"$work/squatted.log" 2>&1 &
squatted=$!
pids+=("$squatted")
wait_for_window "$squatted"
echo "1 passed, 0 failed"
