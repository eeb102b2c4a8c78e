# Sourced by the Windows desktop tests: a private Xvfb display and a private copy of the Wine
# prefix. One wineserver serves every process of a prefix and keeps its desktop on the display
# it first met, so tests that run side by side must not share a prefix.
#   display_and_prefix PREFIX   sets DISPLAY and WINEPREFIX; the EXIT trap undoes both
desktop_work=$(mktemp -d)
desktop_xvfb_pid=
desktop_cleanup() {
  if [ -d "$desktop_work/prefix" ]; then WINEPREFIX=$desktop_work/prefix wineserver -k 2>/dev/null || true; fi
  [ -n "$desktop_xvfb_pid" ] && kill "$desktop_xvfb_pid" 2>/dev/null || true
  rm -rf "$desktop_work"
}
display_and_prefix() {
  cp -a "$1" "$desktop_work/prefix"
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
