#!/usr/bin/env bash
# kite.exe under Wine with the stand-in loader (tests/desktop/fake_webview2) in one of its modes,
# each checked from the stand-in's record and the program's status and output:
#   restart-state  a browser that ends while the window is maximised, then while it is
#                  minimised: the new browser leaves the window as it was
#   keys           F4, Alt+X and a released Alt+F4 leave the window; Alt+F4 closes it, status 0
#   quick-restart  the program closed and started again at once: the second finds the data
#                  folder free (the first waited for its browser's processes to leave it)
#   batch-reload   a batch begun, then the page loads again before it ended the batch: the run
#                  lock goes with the page that is gone
#   self-test      kite.exe --self-test: every read-only command answered in shape, status 0
#   self-test-bad  the same with a garbled answer: the failing check named, status 1
#   self-test-dead the same without a browser: the reason with the verdict, status 1, no dialog
#   windows_host_modes.sh PREFIX KITE_EXE STAND_IN_DLL MODE
set -euo pipefail
prefix=$1 kite=$2 stand_in=$3 mode=$4
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
log=
fail() { echo "FAIL: $*" >&2; [ -n "$log" ] && [ -f "$log" ] && cat "$log" >&2; exit 1; }

folder=$desktop_work/program
mkdir "$folder"
cp "$kite" "$folder/kite.exe"
cp "$stand_in" "$folder/WebView2Loader.dll"
display_and_prefix "$prefix" || fail "no display"

status=
run() {  # run NAME [ARGS...]: kite.exe with its record in NAME.log, output in NAME.out/.err
  log=$desktop_work/$1.log
  local name=$1
  shift
  set +e
  KITE_FAKE_WEBVIEW2_LOG="Z:${log//\//\\}" timeout 90 wine "$folder/kite.exe" "$@" \
    >"$desktop_work/$name.out" 2>"$desktop_work/$name.err"
  status=$?
  set -e
  [ -f "$log" ] && cat "$log"
  echo "--- standard output"; cat "$desktop_work/$name.out"
  return 0
}
expect() { grep -Eq -- "$2" "$log" || fail "$1"; }
refuse() { ! grep -Eq -- "$2" "$log" || fail "$1"; }
out_has() { grep -Eq -- "$2" "$desktop_work/$3" || fail "$1: $(cat "$desktop_work/$3")"; }
clean_end() {
  refuse "the host ran a message loop inside one of its handlers" '^re-entrant'
  refuse "the stand-in gave up waiting for the window to close" '^timeout'
  refuse "the host keeps a reference too many" '^released .*: [1-9][0-9]* left$'
  [ "$status" -eq "$1" ] || fail "kite.exe ended with status $status, not $1"
}

case $mode in
  restart-state)
    for state in maximised:zoomed=yes.iconic=no minimised:zoomed=no.iconic=yes; do
      KITE_FAKE_WEBVIEW2_FAILURES=browser-${state%%:*} KITE_FAKE_WEBVIEW2_PAGE=close run "${state%%:*}"
      [ "$(grep -c '^environment data folder' "$log")" -eq 2 ] || fail "the browser was not started again"
      # The first line is the first start's, in the normal state; the second the new browser's.
      want=${state#*:}
      [ "$(grep '^window state' "$log" | sed -n 2p)" = "window state ${want//./ }" ] ||
        fail "the new browser changed the ${state%%:*} window: $(grep '^window state' "$log" | tr '\n' ' ')"
      [ "$(grep -c '^window visible=yes$' "$log")" -eq 2 ] || fail "the window was hidden"
      clean_end 0
    done
    echo "ok: a new browser keeps the window maximised or minimised"
    ;;
  keys)
    KITE_FAKE_WEBVIEW2_PAGE=keys run keys
    for key in 'F4' 'Alt\+X' 'Alt\+F4 released'; do
      expect "$key was taken by the host" "^key $key handled=0\$"
    done
    expect "a key other than Alt+F4 closed the window" '^window alive before Alt\+F4=yes$'
    expect "Alt+F4 was not taken by the host" '^key Alt\+F4 handled=1$'
    expect "the window's key handler was not let go" '^released AcceleratorKeyPressed handler: 0 left$'
    clean_end 0
    echo "ok: Alt+F4 closes the window, other keys do not"
    ;;
  batch-reload)
    KITE_FAKE_WEBVIEW2_PAGE=batch-reload run batch
    expect "the batch did not hold the run lock" '^run lock during the batch: held$'
    expect "the run lock stayed with the page that was gone" '^run lock after the page started loading again: free$'
    clean_end 0
    echo "ok: a page that loads again lets its batch's run lock go"
    ;;
  quick-restart)
    KITE_FAKE_WEBVIEW2_PAGE=close run first
    expect "the first browser's processes did not leave before the program ended" '^browser processes exited$'
    expect "the host did not stop watching for its browser's end" '^released BrowserProcessExited handler: 0 left$'
    clean_end 0
    KITE_FAKE_WEBVIEW2_PAGE=close run second
    refuse "the second start found the data folder still in use" '^refused: the data folder'
    expect "the second start did not open the page" '^navigate http://kite\.localhost/$'
    clean_end 0
    echo "ok: a quick restart finds the browser's data folder free"
    ;;
  self-test)
    run self-test --self-test
    expect "the self-test's script was not injected" '^injected the self-test.s script$'
    expect "the self-test's script lists the wrong calls" '^self-test script lists 6 calls$'
    for check in page is_elevated list_applied get_system_info check_applied inspect_tweak ping_host; do
      out_has "the check $check did not pass" "^$check: ok"$'\r'"?\$" self-test.out
    done
    out_has "no verdict" '^self-test passed: 7 checks' self-test.out
    refuse "the self-test called a command that changes something" '"cmd":"(apply_tweak|revert_tweak|run_action)"'
    clean_end 0
    echo "ok: the self-test passed with the page's calls answered in shape"
    ;;
  self-test-bad)
    KITE_FAKE_WEBVIEW2_BREAK=get_system_info run bad --self-test
    out_has "the garbled answer was not caught" '^get_system_info: not an object' bad.out
    out_has "another check failed" '^is_elevated: ok' bad.out
    out_has "no verdict" '^self-test failed: 1 of 7 checks' bad.out
    clean_end 1
    echo "ok: a garbled answer fails the self-test with status 1"
    ;;
  self-test-dead)
    KITE_FAKE_WEBVIEW2_FAIL=1 run dead --self-test
    out_has "the reason is not on standard output" '^self-test failed: the browser could not start: ' dead.out
    [ "$status" -eq 1 ] || fail "kite.exe ended with status $status, not 1"
    echo "ok: without a browser the self-test says why and ends with status 1"
    ;;
  *) fail "unknown mode $mode" ;;
esac
