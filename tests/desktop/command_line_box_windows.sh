#!/usr/bin/env bash
# kite.exe given arguments with no console to print to (a shortcut, a file dropped onto it):
# the answer comes in a message box, and the exit status is still the command line's.
#   command_line_box_windows.sh PREFIX KITE-EXE RUN-CHILD-EXE READER
set -euo pipefail
prefix=$1 exe=$2 child=$3 reader=$4
caption="Kite Vuvovod Zozovovaz"
. "$(dirname "$0")/windows_display_lib.sh"
work=$desktop_work
trap desktop_cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
display_and_prefix "$prefix" || fail "no display"

# shown NAME WANT-STATUS ARGS...: starts kite.exe without a console, reads the box into
# $work/NAME.txt, clicks OK and checks the exit status the caller sees.
shown() {
  local name=$1 want=$2
  shift 2
  wine "$child" --no-console "$exe" "$@" >"$work/$name.exit" 2>&1 &
  kite_pid=$!
  wine "$reader" "$caption" | tr -d '\r' >"$work/$name.txt" || fail "$name: no message box: $(cat "$work/$name.exit")"
  local window
  window=$(xdotool search --onlyvisible --name "^$caption\$" | head -1)
  [ -n "$window" ] || fail "$name: the message box is not visible"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root "$work/$name.png" 2>/dev/null || true
  # OK sits centred at the foot of the box; without a window manager it must be clicked.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 21)) click 1
  wait_for_end kite_pid 300
  [ -n "$status" ] || fail "$name: kite.exe still runs 30 s after OK"
  [ "$(tr -d '\r' <"$work/$name.exit")" = "exit: $want" ] || fail "$name: $(cat "$work/$name.exit"), want $want"
}

shown version 0 --version
grep -qx "button: OK" "$work/version.txt" || fail "version: $(cat "$work/version.txt")"
[ "$(sed -n '/^text:$/,$p' "$work/version.txt" | sed 1d)" = "Kite Vuvovod Zozovovaz $(
  sed -n 's/^project(kite VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" ] ||
  fail "version box: $(cat "$work/version.txt")"

# A profile dropped onto the program: the box says why nothing happened and how it is used.
printf '{}' >"$work/dropped.json"
shown dropped 2 "Z:${work//\//\\}\\dropped.json"
grep -q "^kite: unknown argument Z:.*dropped.json$" "$work/dropped.txt" || fail "dropped: $(cat "$work/dropped.txt")"
grep -q "^Usage: kite " "$work/dropped.txt" || fail "dropped: no usage: $(cat "$work/dropped.txt")"
[ "$(tail -n 1 "$work/dropped.txt")" = "kite.exe --help in a console shows the whole command line." ] ||
  fail "dropped: the box does not end with the hint: $(cat "$work/dropped.txt")"

# Printed, the same run shows no box: the caller's pipe takes the line.
said=$(timeout 60 wine "$child" "$exe" --version | tr -d '\r')
[ "$said" = "$(printf '%s\nexit: 0' "$(sed -n '/^text:$/,$p' "$work/version.txt" | sed 1d)")" ] ||
  fail "with a pipe: '$said'"
echo "ok: kite.exe without a console answers in a message box"
