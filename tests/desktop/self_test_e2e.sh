#!/usr/bin/env bash
# kite --self-test in a real window under Xvfb: the real page in WebKitGTK calls every read-only
# command through the real channel against a sandbox, the verdict is printed, the status is 0,
# and the sandbox is byte for byte as before (only the browser's own profile is new). Without
# the ping tool, the failing check is named and the status is 1.
#   self_test_e2e.sh KITE KITE_INVOKE
set -euo pipefail
kite=$1 invoke=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

export KITE_SANDBOX=$work/sandbox KITE_SANDBOX_ADMIN=0
# A machine with one tweak on, so the lists the page asks for are not empty.
"$invoke" apply_tweak '{"id":"game_mode"}' >/dev/null || fail "the sandbox could not be set up"
cp -a "$KITE_SANDBOX" "$work/before"

set +e
timeout 150 "$kite" --self-test >"$work/out" 2>"$work/err"
status=$?
set -e
cat "$work/out"
[ "$status" -eq 0 ] || fail "the self-test ended with status $status: $(cat "$work/err")"
for check in page is_elevated list_applied get_system_info check_applied inspect_tweak ping_host; do
  grep -qx "$check: ok" "$work/out" || fail "the check $check did not pass"
done
grep -qx 'self-test passed: 7 checks' "$work/out" || fail "no verdict"
# The browser's profile is the program's own; nothing else may differ.
diff -r --exclude=WebView2 "$work/before" "$KITE_SANDBOX" || fail "the self-test changed the machine"

# A machine without the ping tool (the program copied away from the stand-in tools): the check
# that runs it is named with the tool's failure, the others still pass, and the status is 1.
mkdir "$work/bare"
cp "$kite" "$work/bare/kite"
kite=$work/bare/kite
set +e
timeout 150 "$kite" --self-test >"$work/out" 2>"$work/err"
status=$?
set -e
cat "$work/out"
[ "$status" -eq 1 ] || fail "a failing command left the self-test with status $status, not 1"
grep -qx 'ping_host: failed: Couldn.t run ping: program not found' "$work/out" || fail "the failing ping_host was not named"
grep -q '^is_elevated: ok$' "$work/out" || fail "a command that still works was failed too"
grep -Eq '^self-test failed: [0-9]+ of 7 checks$' "$work/out" || fail "no verdict"
echo "ok: the self-test passes on the sandbox and names a failing command"
