#!/usr/bin/env bash
# Starts kite.exe under Wine on a private Xvfb display where the browser cannot start, and checks
# what the user meets: the failure dialog with its caption, error icon, one OK button and all its
# lines; after OK is clicked the program ends with status 1. Keeps a screenshot of the dialog.
#
#   windows_failure_dialog.sh PREFIX READER KIND PATH SHOTS NAME [STAND_IN]
#     PREFIX  Wine prefix        READER  kite-read-dialog.exe
#     KIND    exe: run PATH (kite.exe beside its loader) as it is
#             noloader: run a copy of PATH alone in an empty folder
#             zip: PATH is the release zip; check its files, extract it, run its kite.exe
#             late: run a copy of PATH beside STAND_IN (tests/desktop/fake_webview2), whose runtime
#                   fails only after the window is up
#             refused: the same, with a runtime that refuses the navigation guard
#             crash: the same, with a browser process that ends after each navigation
#     SHOTS   folder for the screenshot NAME.png
set -euo pipefail
prefix=$1 reader=$2 kind=$3 path=$4 shots=$5 name=$6 stand_in=${7:-}
caption="Kite Vuvovod Zozovovaz"
. "$(dirname "$0")/windows_display_lib.sh"
work=$desktop_work
trap desktop_cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $kind in
  exe) exe=$path ;;
  noloader)
    mkdir "$work/alone"
    cp "$path" "$work/alone/kite.exe"
    exe=$work/alone/kite.exe ;;
  zip)
    listed=$(unzip -Z1 "$path" | sort | tr '\n' ' ')
    [ "$listed" = "README.txt WebView2Loader.dll kite.exe " ] || fail "the zip holds: $listed"
    unzip -q "$path" -d "$work/unzipped"
    grep -q "Revert all" "$work/unzipped/README.txt" || fail "README.txt does not say how to undo"
    exe=$work/unzipped/kite.exe ;;
  late|refused|crash)
    mkdir "$work/late"
    cp "$path" "$work/late/kite.exe"
    cp "$stand_in" "$work/late/WebView2Loader.dll"
    export KITE_FAKE_WEBVIEW2_LOG="Z:${work//\//\\}\\browser.log"
    case $kind in
      late) export KITE_FAKE_WEBVIEW2_FAIL=1 ;;
      refused) export KITE_FAKE_WEBVIEW2_REFUSE=add_NavigationStarting ;;
      crash) export KITE_FAKE_WEBVIEW2_FAILURES=browser,browser ;;
    esac
    exe=$work/late/kite.exe ;;
  *) fail "unknown kind $kind" ;;
esac

display_and_prefix "$prefix" || fail "no display"

wine "$exe" >"$work/kite.log" 2>&1 &
kite_pid=$!

window=
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name "^$caption\$" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$kite_pid" 2>/dev/null || fail "kite.exe ended before any dialog: $(cat "$work/kite.log")"
  sleep 0.1
done
[ -n "$window" ] || fail "no window named \"$caption\" within 60 s"

wine "$reader" "$caption" | tr -d '\r' >"$work/seen.txt" || fail "the dialog could not be read"
cat "$work/seen.txt"
# Found again now: the main window has the same name and may have been up until the dialog.
window=$(xdotool search --onlyvisible --name "^$caption\$" | head -1)
[ "$(xdotool search --onlyvisible --name "^$caption\$" | wc -l)" -eq 1 ] ||
  fail "the main window is still there beside the dialog"

expected_head=$(cat <<'TEXT'
caption: Kite Vuvovod Zozovovaz
button: OK
icon: yes
owner: none
text:
Kite Zozovovaz couldn't start its built-in browser (Microsoft Edge WebView2).

Try this:
1. Make sure you extracted the zip first (don't run it from inside the zip).
2. Install or repair "Microsoft Edge WebView2 Runtime" from microsoft.com.
3. Allow Kite Zozovovaz in your antivirus, then open it again.

TEXT
)
[ "$(head -n 12 "$work/seen.txt")" = "$expected_head" ] || fail "the dialog differs from what the user must see"
[ "$(wc -l <"$work/seen.txt")" -eq 13 ] || fail "the dialog has more lines than expected"
details=$(sed -n 13p "$work/seen.txt")
case $kind in
  noloader) pattern='^Details: WebView2Loader\.dll could not be loaded from beside the program: .+ \(0x8007007E\)$' ;;
  late) pattern='^Details: the WebView2 runtime could not be started: .+ \(0x80070005\)$' ;;
  refused) pattern='^Details: the navigation guard could not be installed: .+ \(0x80004005\)$' ;;
  crash) pattern='^Details: the browser process ended again within a minute of its restart$' ;;
  *) pattern='^Details: the WebView2 runtime could not be started: .+ \(0x[0-9A-F]{8}\)$' ;;
esac
[[ $details =~ $pattern ]] || fail "the details line is \"$details\""

sleep 0.5  # let the dialog finish drawing
mkdir -p "$shots"
import -window root "$shots/$name.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The error icon is red; the information, warning and question icons have no red in them.
red=$(convert "$shots/$name.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage \
        -fuzz 25% -fill black +opaque '#e02020' -fill white -opaque '#e02020' -format '%[fx:mean]' info:)
awk -v r="$red" 'BEGIN { exit !(r > 0.002) }' || fail "no error icon in the dialog (red share $red)"

# OK sits centred at the foot of the box; without a window manager it must be clicked.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 21)) click 1
wait_for_end kite_pid 300
[ -n "$status" ] || fail "kite.exe still runs 30 s after OK was clicked"
[ "$status" -eq 1 ] || fail "kite.exe ended with status $status, not 1"
if [ "$kind" = crash ]; then
  # One new browser after the first end, none after the second.
  [ "$(grep -c '^environment data folder' "$work/browser.log")" -eq 2 ] ||
    fail "the browser was not started again exactly once: $(cat "$work/browser.log")"
fi
echo "ok: $kind: dialog shown, screenshot $shots/$name.png, exit status 1 after OK"
