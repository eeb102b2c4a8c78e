#!/usr/bin/env bash
# Runs kite.exe under Wine with a stand-in WebView2Loader.dll that plays the page's part
# (tests/desktop/fake_webview2), then checks from its record what the host did, and that closing
# the window ends the program with status 0. On the way the browser process ends once (the
# host must start a new one once its processes have left the data folder), the renderer is
# reported unresponsive once (a busy moment: the host must not reload) and then ends (the host
# must reload the page).
#   windows_host_with_stand_in.sh PREFIX KITE_EXE STAND_IN_DLL
set -euo pipefail
prefix=$1 kite=$2 stand_in=$3
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$log" ] && cat "$log" >&2; exit 1; }

folder=$desktop_work/program
mkdir "$folder"
cp "$kite" "$folder/kite.exe"
cp "$stand_in" "$folder/WebView2Loader.dll"
log=$desktop_work/browser.log
export KITE_FAKE_WEBVIEW2_LOG="Z:${log//\//\\}" KITE_FAKE_WEBVIEW2_FAILURES=browser,unresponsive,render
display_and_prefix "$prefix" || fail "no display"

set +e
timeout 90 wine "$folder/kite.exe" >"$desktop_work/kite.out" 2>&1
status=$?
set -e
[ -f "$log" ] || fail "the host never created a browser environment: $(cat "$desktop_work/kite.out")"
cat "$log"

expect() {  # expect DESCRIPTION EXTENDED-REGEX: some line of the record matches
  grep -Eq -- "$2" "$log" || fail "$1"
}
refuse() {
  ! grep -Eq -- "$2" "$log" || fail "$1"
}
expect "the browser's data folder is not the local application-data one" \
  '^environment data folder [A-Z]:\\.*\\AppData\\Local\\KiteZozovovaz\\WebView2$'
expect "the window was not shown in the page's colour while the browser started" '^window visible=yes$'
expect "the browser does not leave the resize band free" '^bounds ([1-9][0-9]*),\1-'
for setting in AreDevToolsEnabled AreHostObjectsAllowed AreDefaultContextMenusEnabled \
               IsStatusBarEnabled IsZoomControlEnabled AreBrowserAcceleratorKeysEnabled \
               IsGeneralAutofillEnabled IsPasswordAutosaveEnabled IsPinchZoomEnabled; do
  expect "$setting is left on" "^setting $setting=0\$"
  refuse "$setting is turned on" "^setting $setting=1\$"
done
expect "the page's messages are not enabled" '^setting IsWebMessageEnabled=1$'
expect "the page's title bar is not the window's caption" '^setting IsNonClientRegionSupportEnabled=1$'
expect "the program's origin is not intercepted" '^filter http://kite\.localhost/\* context=0$'
expect "the page's bridge is not injected before the page" \
  '^injected script posts web messages and defines the bridge$'
expect "the program's page is not opened" '^navigate http://kite\.localhost/$'

csp="Content-Security-Policy: default-src 'self'; connect-src 'self' [^|]*; img-src 'self' data: [^|]*; style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self'"
page="^response 200 OK bytes=[0-9]+ begins=<!(doctype|DOCTYPE) html.*Content-Type: text/html; charset=utf-8"
[ "$(grep -Ec "$page" "$log")" -eq 2 ] || fail "/ and /index.html?... are not both the page"
[ "$(grep -Ec "^response .*$csp" "$log")" -eq 4 ] || fail "a response lacks the security policy"
rules="$csp \|Cache-Control: no-store \|X-Content-Type-Options: nosniff\$"
[ "$(grep -Ec "^response .*$rules" "$log")" -eq 4 ] || fail "a response is not kept from the cache and from type sniffing"
expect "the logo is not served as a picture" '^response 200 OK bytes=[0-9]+ begins=.PNG.*Content-Type: image/png'
expect "a missing file is not 404" '^response 404 Not Found bytes=[0-9]+ .*'
[ "$(grep -c '^no response' "$log")" -eq 0 ] || fail "a request of the program's origin went unanswered"

expect "the program's own page is kept from loading" '^navigation http://kite\.localhost/index\.html cancelled=0$'
expect "the window can be navigated away from the program" '^navigation https://example\.com/ cancelled=1$'

refuse "a message from another origin reached the back end" '__settle\(7,'
# Its processor clock comes through powrprof.dll, which kite.exe loads only when first called.
expect "the system information is not answered" '^script window\.__KITE_IPC__\.__settle\(13,true,\{"cpu_name"'
expect "is_elevated is not answered" '^script window\.__KITE_IPC__\.__settle\(1,true,(true|false)\)$'
expect "an unknown command is not refused" \
  '^script window\.__KITE_IPC__\.__settle\(2,false,"Command Get_System_Info not found"\)$'
expect "a file address is handed to the default handler" \
  '^script window\.__KITE_IPC__\.__settle\(3,false,"Not allowed to open file:///C:/Windows/win\.ini"\)$'
expect "a missing argument is not the invalid-arguments error" \
  '^script window\.__KITE_IPC__\.__settle\(4,false,"invalid args `id` for command `apply_tweak`: command apply_tweak missing required key id"\)$'
# Each answer of the title bar's buttons is followed by the window's state then.
state_after() {  # state_after ID: the two state lines that follow the answer to ID
  grep -A2 -E "^script window\.__KITE_IPC__\.__settle\($1,true,null\)$" "$log" | tail -2 | tr '\n' ' '
}
[ "$(state_after 5)" = "window zoomed=yes window iconic=no " ] || fail "toggle_maximize did not maximise"
[ "$(state_after 6)" = "window zoomed=no window iconic=no " ] || fail "toggle_maximize did not restore"
[ "$(state_after 8)" = "window zoomed=no window iconic=no " ] || fail "start_dragging without a press hung or changed the window"
[ "$(state_after 9)" = "window zoomed=no window iconic=yes " ] || fail "minimize did not minimise"
expect "the browser is not closed with the window" '^controller closed$'
expect "minimised, the browser is left visible" '^browser visible=0$'

# The browser process ended after the first navigation: one new environment, in the same
# folder, and the page opened again; the renderer's end after that: the page reloaded.
[ "$(grep -c '^environment data folder' "$log")" -eq 2 ] || fail "the browser was not started exactly once more"
[ "$(grep -c '^navigate http://kite\.localhost/$' "$log")" -eq 2 ] || fail "the page was not opened again in the new browser"
[ "$(grep -c '^controller closed$' "$log")" -eq 2 ] || fail "the dead browser's controller was not closed"
expect "the page is not reloaded after its renderer ended" '^reload$'
[ "$(grep -c '^reload$' "$log")" -eq 1 ] || fail "a renderer reported unresponsive once was reloaded"
expect "a call made while the renderer was slow went unanswered" '^script window\.__KITE_IPC__\.__settle\(16,true,\['
# The new browser waits for the old one's processes to leave the data folder.
[ "$(grep -E '^(browser processes exited|environment data folder)' "$log" | sed -n 2p)" = "browser processes exited" ] ||
  fail "the new browser was started before the old one's processes had left"
refuse "the data folder was still in use when the browser started again" '^refused: the data folder'
expect "the host did not stop watching for the old browser's end" '^released BrowserProcessExited handler: 0 left$'
refuse "the host held on to the dead browser" 'still held|before the controller was closed'

# Every reference the host took is given back: the stand-in's count after its own release is 0.
refuse "the host keeps a reference too many" '^released .*: [1-9][0-9]* left$'
for object in environment controller webview settings; do
  [ "$(grep -c "^freed $object\$" "$log")" -ge 2 ] || fail "the host never let go of the browser's $object"
done
refuse "the host released an object it did not hold" 'once too often'
[ "$(grep -Ec '^response [0-9]+ held 1 times, its stream 1 times$' "$log")" -eq 4 ] ||
  fail "a served response or its stream is held more than once"
[ "$(grep -Ec '^response [0-9]+ freed, its stream has 0 references left$' "$log")" -eq 4 ] ||
  fail "a served file's stream outlives its response"
refuse "the host ran a message loop inside one of its handlers" '^re-entrant'
refuse "the stand-in gave up waiting for the window to close" '^timeout'
[ "$status" -eq 0 ] || fail "kite.exe ended with status $status after its window was closed, not 0"
echo "ok: host served the page with its policy, answered the page, closed with status 0"
