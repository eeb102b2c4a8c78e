# Sourced by the Windows desktop tests: a private copy of the Wine prefix and, for the tests
# that open windows, a private Xvfb display. One wineserver serves every process of a prefix
# and keeps its desktop on the display it first met, so tests that run side by side must not
# share a prefix.
#   copy_prefix PREFIX          copies PREFIX to $desktop_work/prefix
#   display_and_prefix PREFIX   the copy, with DISPLAY and WINEPREFIX set for it
#   wait_for_line FILE REGEX PID
#   wait_for_end PID-VARIABLE TENTHS
# desktop_cleanup, the scripts' EXIT trap, kills the kite.exe whose id is in kite_pid, stops the
# prefix's wineserver and the display, and removes $desktop_work.
desktop_work=$(mktemp -d)
desktop_xvfb_pid=
kite_pid=
desktop_cleanup() {
  [ -n "$kite_pid" ] && kill "$kite_pid" 2>/dev/null || true
  if [ -d "$desktop_work/prefix" ]; then WINEPREFIX=$desktop_work/prefix wineserver -k 2>/dev/null || true; fi
  [ -n "$desktop_xvfb_pid" ] && kill "$desktop_xvfb_pid" 2>/dev/null || true
  rm -rf "$desktop_work"
}
copy_prefix() {
  cp -a "$1" "$desktop_work/prefix"
}
display_and_prefix() {
  copy_prefix "$1"
  export WINEPREFIX=$desktop_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # -displayfd picks a free display number and reports it once the server is up.
  exec 3> "$desktop_work/display"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >"$desktop_work/xvfb.log" 2>&1 &
  desktop_xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$desktop_work/display" ] && break; sleep 0.1; done
  if [ ! -s "$desktop_work/display" ]; then
    echo "Xvfb did not start: $(cat "$desktop_work/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=:$(head -1 "$desktop_work/display")
}

# Waits up to 30 s for a line matching REGEX in FILE (a log the process PID writes). Returns 0
# once the line is there, 1 if PID ended without writing it, 2 if the time ran out.
wait_for_line() {
  local file=$1 regex=$2 pid=$3 _
  for _ in $(seq 300); do
    grep -q "$regex" "$file" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  grep -q "$regex" "$file" 2>/dev/null && return 0
  return 2
}

# Waits up to TENTHS tenths of a second for the process whose id is in the variable named
# PID-VARIABLE to end. Once it has ended, status holds its exit status and the variable is
# emptied, so that no trap kills another process given that id later; while it still runs,
# status is empty.
wait_for_end() {
  local pid_variable=$1 tenths=$2 _
  status=
  for _ in $(seq "$tenths"); do
    if ! kill -0 "${!pid_variable}" 2>/dev/null; then
      wait "${!pid_variable}" && status=0 || status=$?
      printf -v "$pid_variable" '%s' ''
      return 0
    fi
    sleep 0.1
  done
}
