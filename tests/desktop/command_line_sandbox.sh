#!/usr/bin/env bash
# kite's command line against a fresh sandbox: a profile of ten tweaks switches exactly those
# on, --revert-all brings registry.reg back byte for byte, --check-profile tells the difference
# without changing anything, and without rights (or as the system account) the tweaks that need
# them (or the user's session) are refused with exit status 1.
# command_line_sandbox.sh KITE
set -uo pipefail
kite=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KITE_SANDBOX=$work/sandbox KITE_SANDBOX_ADMIN=1
unset DISPLAY WAYLAND_DISPLAY
# One line a toggle in the table the program was built with (KITE_CATALOGUE_TOGGLES).
toggles=$(grep -c '^ *{"' "$KITE_CATALOGUE_TOGGLES") || { echo "FAIL: no catalogue table"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# run WANT-STATUS ARGS...: the output in $out, the errors in $err
run() {
  local want=$1 status=0
  shift
  out=$("$kite" "$@" 2>"$work/err") || status=$?
  err=$(cat "$work/err")
  [[ $status == "$want" ]] || fail "kite $*: exit $status, want $want (out: $out; err: $err)"
}
on_now() { "$kite" --list | sed -n 's/: on$//p' | sort; }

run 0 --list
[[ $(wc -l <<<"$out") == "$toggles" && -z $(on_now) ]] || fail "a fresh sandbox lists $toggles tweaks, none on: $out"
cp "$KITE_SANDBOX/registry.reg" "$work/before.reg"

ten=(high_perf_plan timer_resolution game_mode disable_game_dvr gpu_priority_games system_responsiveness
     mouse_accel_off sticky_keys_off filter_keys_off disable_sysmain)
admin=(timer_resolution gpu_priority_games system_responsiveness disable_sysmain)
printf -v listed '"%s",' "${ten[@]}"
cat >"$work/ten.json" <<JSON
{"format": "kite-profile", "version": 1, "name": "Ten", "tweaks": [${listed%,}], "written_by": "1.0.0"}
JSON

run 0 --apply-profile "$work/ten.json"
[[ $(wc -l <<<"$out") == 10 ]] || fail "ten lines for ten tweaks: $out"
# Catalogue order; each line is the answer the page would get.
[[ $(cut -d: -f1 <<<"$out") == $(printf '%s\n' "${ten[@]}") ]] || fail "not one line per tweak in order: $out"
[[ $(grep -vc ': failed: \|: refused: ' <<<"$out") == 10 ]] || fail "not every tweak applied: $out"
[[ $(on_now) == $(printf '%s\n' "${ten[@]}" | sort) ]] || fail "on after the profile: $(on_now | tr '\n' ' ')"
cmp -s "$KITE_SANDBOX/registry.reg" "$work/before.reg" && fail "the profile changed nothing in registry.reg"

run 0 --apply-profile "$work/ten.json"
[[ $out == *"already on"* ]] || fail "a second run has nothing to change: $out"

run 0 --revert-all
[[ $(wc -l <<<"$out") == 10 && $(grep -c ': Reverted$' <<<"$out") == 10 ]] || fail "ten reverted: $out"
cmp "$KITE_SANDBOX/registry.reg" "$work/before.reg" || fail "registry.reg is not back byte for byte"
[[ -z $(on_now) ]] || fail "still on after --revert-all: $(on_now)"

# Without rights: the administrator's tweaks are refused before anything is tried.
KITE_SANDBOX_ADMIN=0 run 1 --apply-profile "$work/ten.json"
for id in "${admin[@]}"; do
  grep -qx "$id: refused: Needs administrator. Run it again from a console opened as administrator." <<<"$out" ||
    fail "$id not refused without rights: $out"
done
# The power plan needs no administrator by the catalogue, but its record belongs in the
# protected backup folder, which only an administrator may write: it changes nothing and says so.
grep -qx "high_perf_plan: failed: Access denied — this tweak needs Kite Zozovovaz to run as administrator." <<<"$out" ||
  fail "high_perf_plan without rights: $out"
[[ $(grep -c ': Applied$' <<<"$out") == 5 ]] || fail "the five tweaks of the user applied: $out"
KITE_SANDBOX_ADMIN=0 run 0 --revert-all
cmp "$KITE_SANDBOX/registry.reg" "$work/before.reg" || fail "registry.reg not back after the run without rights"

# A profile that names a tweak this version lacks changes nothing.
sed 's/"game_mode"/"warp_drive"/' "$work/ten.json" >"$work/unknown.json"
run 2 --apply-profile "$work/unknown.json"
[[ -z $out && $err == *"names tweaks this version doesn't have: warp_drive. Nothing was changed." ]] ||
  fail "unknown tweak: out '$out', err '$err'"
[[ -z $(on_now) ]] || fail "an unusable profile switched something on"

# Detection and remediation, as a management tool pairs them: the check changes nothing and
# exits 1 while the machine differs, the apply puts back what was undone.
run 1 --check-profile "$work/ten.json"
[[ $(wc -l <<<"$out") == 10 && $(grep -c ': off$' <<<"$out") == 10 ]] || fail "ten tweaks off: $out"
cmp "$KITE_SANDBOX/registry.reg" "$work/before.reg" || fail "--check-profile changed registry.reg"
run 0 --apply-profile "$work/ten.json"
run 0 --check-profile "$work/ten.json"
[[ $out == 'Every tweak of "Ten" is on and in effect, and no others are.' ]] || fail "check after apply: $out"
run 0 --check-profile "$work/ten.json" --json
python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d["status"]==0 and d["differences"]==0 and len(d["tweaks"])==10' \
  "$out" || fail "--check-profile --json: $out"
# As the system account, the user's own settings are refused and the machine's still change.
KITE_SANDBOX_ACCOUNT=system run 1 --revert-all
grep -qx "game_mode: refused: Changes the signed-in user's own settings. Run it in the user's session, not as the system account." \
  <<<"$out" || fail "game_mode under the system account: $out"
grep -qx "timer_resolution: Reverted" <<<"$out" || fail "timer_resolution under the system account: $out"
run 0 --revert-all
cmp "$KITE_SANDBOX/registry.reg" "$work/before.reg" || fail "registry.reg not back after the system account's run"

# A change that takes full effect after a restart ends with 3 here (3010 on Windows).
printf '{"format":"kite-profile","version":1,"name":"Looks","tweaks":["visual_effects"]}' >"$work/looks.json"
run 3 --apply-profile "$work/looks.json"
run 3 --revert-all
[[ -z $(on_now) ]] || fail "still on after reverting visual_effects: $(on_now)"

run 0 --version
[[ $out == "Kite Vuvovod Zozovovaz "[0-9]* ]] || fail "version: $out"
run 0 --help
[[ $out == Usage:* && $out == *--apply-profile* && $out == *--revert-all* && $out == *--list* ]] || fail "help: $out"
run 2 --list --restore-point
run 2 --apply-profile
run 2 --bogus
[[ $err == "kite: unknown argument --bogus"* ]] || fail "bogus argument: $err"

# One change run at a time across processes: while another run holds the run lock, a second
# kite waits, says so, and changes nothing until the first has ended.
# An elevated run's lock is the administrators', beside the protected backups.
lock=$KITE_SANDBOX/ProgramData/KiteZozovovaz/locks/change-run.lock
mkfifo "$work/release"
flock "$lock" -c "cat '$work/release' >/dev/null" &
holder=$!
for ((i = 0; i < 600; i++)); do flock -n "$lock" true || break; sleep 0.05; done
flock -n "$lock" true && fail "the stand-in run never took the lock"
"$kite" --apply-profile "$work/ten.json" >"$work/second.out" 2>&1 &
second=$!
for ((i = 0; i < 600; i++)); do grep -q 'waiting for it to finish' "$work/second.out" && break; sleep 0.05; done
[[ $(head -n1 "$work/second.out") == "Another change is running in Kite Zozovovaz; waiting for it to finish." ]] ||
  fail "the second run did not say that it waits: $(cat "$work/second.out")"
[[ -z $(on_now) ]] || fail "the second run changed something while the first held the lock: $(on_now)"
echo >"$work/release"
wait "$holder"
status=0
wait "$second" || status=$?
[[ $status == 0 && $(grep -c ': Applied$\|: Power plan switched$' "$work/second.out") == 10 ]] ||
  fail "the second run did not go on once the lock was free (exit $status): $(cat "$work/second.out")"
run 0 --revert-all

[[ $failed == 0 ]] && echo "kite's command line on the sandbox: ok"
exit $failed
