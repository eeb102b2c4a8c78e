#!/usr/bin/env bash
# The elevated kite.exe under Wine, with a stand-in browser that sends the command to switch on a
# tweak that lowers the PC's protection, as any program of the user reaching the browser could,
# with no page question before it. kite.exe asks in a dialog of its own naming the tweak; "No"
# answers the page that nothing was switched on, and the registry value stays as it was; "Yes"
# switches it on.
#   windows_danger_question.sh PREFIX KITE_EXE STAND_IN_DLL READER_EXE
set -euo pipefail
prefix=$1 kite=$2 stand_in=$3 reader=$4
caption="Kite Vuvovod Zozovovaz"
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
log=$desktop_work/browser.log
fail() { echo "FAIL: $*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }

folder=$desktop_work/program
mkdir "$folder"
cp "$kite" "$folder/kite.exe"
cp "$stand_in" "$folder/WebView2Loader.dll"
display_and_prefix "$prefix" || fail "no display"
value() {
  wine reg query 'HKLM\SYSTEM\CurrentControlSet\Control\DeviceGuard\Scenarios\HypervisorEnforcedCodeIntegrity' \
    /v Enabled 2>/dev/null | tr -d '\r' | grep -i 'Enabled' || echo "absent"
}
before=$(value)

# One start of kite.exe whose dialog gets the answer $1; the page's answer is left in $log.
ask() {
  rm -f "$log"
  KITE_FAKE_WEBVIEW2_DANGER=1 KITE_FAKE_WEBVIEW2_LOG="Z:${log//\//\\}" wine "$folder/kite.exe" \
    >"$desktop_work/kite.out" 2>&1 &
  kite_pid=$!
  wine "$reader" "$caption" "$1" | tr -d '\r' >"$desktop_work/seen.txt" || fail "no dialog of kite.exe's own appeared"
  cat "$desktop_work/seen.txt"
  grep -qx 'button: &Yes' "$desktop_work/seen.txt" || fail "the dialog has no Yes"
  grep -qx 'button: &No' "$desktop_work/seen.txt" || fail "the dialog has no No"
  grep -q 'Turn off Memory Integrity (VBS)' "$desktop_work/seen.txt" || fail "the dialog does not name the tweak"
  local status
  wait_for_end kite_pid 300
  [ -n "$status" ] || fail "kite.exe did not close after the answer"
}

ask No
grep -qF "__settle(21,false,'\"Not switched on: you answered no.\"')" "$log" ||
  fail "the page was not told that nothing was switched on"
[ "$(value)" = "$before" ] || fail "the setting changed without a yes: $(value)"
echo "ok: the elevated host asked in its own dialog and switched nothing on at No"

ask Yes
grep -qF '__settle(21,true,' "$log" || fail "a yes did not switch it on"
[ "$(value)" != "$before" ] || fail "a yes left the setting as it was"
echo "ok: at Yes the tweak went on"
