#!/usr/bin/env bash
# kite.exe under Wine with the stand-in WebView2Loader.dll in its drag mode: the primary button
# is pressed on the window and held, the page asks for a drag, and while the button is still
# held the page's close button is pressed. The program must end with status 0, and the stand-in
# must never have been called while one of the host's handlers was running (the system's move
# loop is modal; run inside a handler it handles the runtime's later events inside that
# handler). The stand-in offers only the first settings and controller interfaces, as an older
# runtime does, which the host must accept.
#   windows_drag_then_close.sh PREFIX KITE_EXE STAND_IN_DLL
set -euo pipefail
prefix=$1 kite=$2 stand_in=$3
caption="Kite Vuvovod Zozovovaz"
. "$(dirname "$0")/windows_display_lib.sh"
held=
cleanup() {
  [ -n "$held" ] && xdotool mouseup 1 2>/dev/null || true
  desktop_cleanup
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }

folder=$desktop_work/program
mkdir "$folder"
cp "$kite" "$folder/kite.exe"
cp "$stand_in" "$folder/WebView2Loader.dll"
log=$desktop_work/browser.log
export KITE_FAKE_WEBVIEW2_LOG="Z:${log//\//\\}" KITE_FAKE_WEBVIEW2_DRAG=1 KITE_FAKE_WEBVIEW2_SETTINGS=1
display_and_prefix "$prefix" || fail "no display"

wine "$folder/kite.exe" >"$desktop_work/kite.out" 2>&1 &
kite_pid=$!
wait_for_line "$log" '^waiting for the button$' "$kite_pid" || case $? in
  1) fail "kite.exe ended before its page was up: $(cat "$desktop_work/kite.out")" ;;
  *) fail "the page never came up" ;;
esac

window=$(xdotool search --onlyvisible --name "^$caption\$" | head -1)
[ -n "$window" ] || fail "no window named \"$caption\""
eval "$(xdotool getwindowgeometry --shell "$window")"
# A point on the page's title bar, away from its buttons.
xdotool mousemove $((X + WIDTH / 2)) $((Y + 16)) mousedown 1
held=yes

wait_for_end kite_pid 150
xdotool mouseup 1
held=
cat "$log"
[ -n "$status" ] || fail "kite.exe still runs 15 s after its window was closed during a drag"
grep -q '^button held$' "$log" || fail "the stand-in never saw the button held"
grep -q '^closing while the button is held$' "$log" || fail "the close button was never pressed"
! grep -q '^re-entrant' "$log" || fail "the host ran a message loop inside one of its handlers"
grep -q '^controller closed$' "$log" || fail "the browser is not closed with the window"
[ "$status" -eq 0 ] || fail "kite.exe ended with status $status after its window was closed, not 0"
echo "ok: a window closed while dragged ends the program with status 0, no handler re-entered"
