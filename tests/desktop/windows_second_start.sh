#!/usr/bin/env bash
# A second start of kite.exe under Wine while the first runs minimised: the second opens no
# browser and ends with status 0, and the first's window is restored (the stand-in loader in its
# minimised mode then closes it, and the first ends with status 0 too). Then a start whose mutex
# another program of the user holds, with no window of kite's to answer, starts anyway.
#   windows_second_start.sh PREFIX KITE_EXE STAND_IN_DLL KITE_TEST_CHILD_EXE
set -euo pipefail
prefix=$1 kite=$2 stand_in=$3 child=$4
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$first_log" ] && cat "$first_log" >&2; exit 1; }

folder=$desktop_work/program
mkdir "$folder"
cp "$kite" "$folder/kite.exe"
cp "$stand_in" "$folder/WebView2Loader.dll"
first_log=$desktop_work/first.log second_log=$desktop_work/second.log
export KITE_FAKE_WEBVIEW2_MINIMISED=1
display_and_prefix "$prefix" || fail "no display"

# kite_pid is the first kite.exe until it ends, then the start beside the squatter.
KITE_FAKE_WEBVIEW2_LOG="Z:${first_log//\//\\}" wine "$folder/kite.exe" >"$desktop_work/first.out" 2>&1 &
kite_pid=$!
wait_for_line "$first_log" '^waiting to be restored$' "$kite_pid" || case $? in
  1) fail "the first kite.exe ended before its page was up" ;;
  *) fail "the first window never came up minimised" ;;
esac
# The squatter used below names the very mutex the running kite.exe holds: it cannot take it now.
set +e
timeout 30 wine "$child" 'squat:Local\KiteZozovovaz-{SID}' >/dev/null 2>&1
squat=$?
set -e
[ "$squat" -eq 3 ] || fail "the squatter took a mutex kite.exe does not hold (status $squat)"

set +e
KITE_FAKE_WEBVIEW2_LOG="Z:${second_log//\//\\}" timeout 30 wine "$folder/kite.exe" >"$desktop_work/second.out" 2>&1
second=$?
set -e
[ "$second" -eq 0 ] || fail "the second kite.exe ended with status $second, not 0"
[ ! -e "$second_log" ] || fail "the second kite.exe started a browser of its own: $(cat "$second_log")"

wait_for_end kite_pid 100
cat "$first_log"
grep -q '^window restored$' "$first_log" || fail "the second start did not restore the first window"
[ -n "$status" ] || fail "the first kite.exe still runs after its window was restored and closed"
[ "$status" -eq 0 ] || fail "the first kite.exe ended with status $status, not 0"
echo "ok: a second start restored the running window, opened nothing and ended with status 0"

squat_log=$desktop_work/squat.log third_log=$desktop_work/third.log
wine "$child" 'squat:Local\KiteZozovovaz-{SID}' >"$squat_log" 2>&1 &
for _ in $(seq 100); do grep -q '^held' "$squat_log" 2>/dev/null && break; sleep 0.1; done
grep -q '^held' "$squat_log" || fail "the squatter could not take the mutex: $(cat "$squat_log")"
KITE_FAKE_WEBVIEW2_LOG="Z:${third_log//\//\\}" wine "$folder/kite.exe" >"$desktop_work/third.out" 2>&1 &
kite_pid=$!
wait_for_line "$third_log" '^waiting to be restored$' "$kite_pid" || case $? in
  1) fail "kite.exe ended while another program held its mutex: $(cat "$desktop_work/third.out")" ;;
  *) fail "kite.exe opened no window while another program held its mutex" ;;
esac
echo "ok: a mutex held by another program does not keep kite.exe from starting"
