#!/usr/bin/env bash
# The power tweaks on a fresh sandbox: the powercfg stand-in's output and errors, then every
# power toggle switched on and off through kite-invoke, in English and in German output, on the
# default machine and on one without High performance (a Modern Standby laptop).
set -euo pipefail
invoke=$1
standin=$2
. "$(dirname "$0")/../lib/invoke_checks.sh"
admin_sandbox
state=$KITE_SANDBOX/machine.json
# Power tweaks keep their backups in the folder only administrators can change.
backups=$KITE_SANDBOX/ProgramData/KiteZozovovaz/backups
balanced=381b4222-f694-41f0-9685-ff5bb260df2e
high_perf=8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c
ultimate=e9a42b02-d5df-448d-aa00-03f14749eb61
processor=54533251-82be-4824-96c1-47b60b740d00
min_state=893dee8e-2bef-41e0-89c6-b55d0929964c
boost=be337238-0d82-4146-a960-4f3749d470c7
# powercfg ARGS...: runs the stand-in as powercfg; its output goes to $out and $err (raw bytes),
# its exit status to $rc.
powercfg() {
  rc=0
  (exec -a powercfg "$standin" "$@") > "$KITE_SANDBOX/out" 2> "$KITE_SANDBOX/err" || rc=$?
}
# same FILE EXPECTED: the file holds exactly these lines, each ended with CR LF.
same() {
  python3 - "$1" "$2" <<'PY' || fail "$1 differs from what powercfg prints"
import sys
got = open(sys.argv[1], "rb").read()
want = "".join(line + "\r\n" for line in sys.argv[2].split("\n")).encode("cp850")
if got != want:
    print("got:  %r\nwant: %r" % (got, want), file=sys.stderr)
    sys.exit(1)
PY
}
power() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["power"], sort_keys=True))' "$state"; }
edit_power() {  # edit_power PYTHON: runs the statement with the power member as p
  python3 - "$state" "$1" <<'PY'
import json, sys
machine = json.load(open(sys.argv[1]))
p = machine["power"]
exec(sys.argv[2])
json.dump(machine, open(sys.argv[1], "w"), indent=2)
PY
}
index_of() {  # index_of SCHEME SUB SETTING: "ac dc"
  python3 - "$state" "$@" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))["power"]
scheme = next(s for s in p["schemes"] if s["guid"] == sys.argv[2])
i = scheme["indexes"][sys.argv[3]][sys.argv[4]]
print(i["ac"], i["dc"])
PY
}
active() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["power"]["active"])' "$state"; }
scheme_count() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["power"]["schemes"]))' "$state"; }

expect 0 '[]' list_applied  # seeds the sandbox

# The stand-in, in English.
powercfg /getactivescheme
[ "$rc" = 0 ] || fail "/getactivescheme exited $rc"
same "$KITE_SANDBOX/out" "Power Scheme GUID: $balanced  (Balanced)"
powercfg /LIST
same "$KITE_SANDBOX/out" "
Existing Power Schemes (* Active)
-----------------------------------
Power Scheme GUID: $balanced  (Balanced) *
Power Scheme GUID: $high_perf  (High performance)"
powercfg /query "$balanced" "$processor" "$min_state"
same "$KITE_SANDBOX/out" "Power Scheme GUID: $balanced  (Balanced)
  GUID Alias: SCHEME_BALANCED
  Subgroup GUID: $processor  (Processor power management)
    GUID Alias: SUB_PROCESSOR
    Power Setting GUID: $min_state  (Minimum processor state)
      GUID Alias: PROCTHROTTLEMIN
      Minimum Possible Setting: 0x00000000
      Maximum Possible Setting: 0x00000064
      Possible Settings increment: 0x00000001
      Possible Settings units: %
    Current AC Power Setting Index: 0x00000005
    Current DC Power Setting Index: 0x00000005
"
powercfg -q SCHEME_CURRENT "$processor" "$boost"
grep -q $'^      Possible Setting Index: 006\r$' "$KITE_SANDBOX/out" || fail "the boost modes are not listed"
grep -q $'^      Possible Setting Friendly Name: Aggressive\r$' "$KITE_SANDBOX/out" || fail "no friendly names"
tail -c 80 "$KITE_SANDBOX/out" | grep -q 'Current DC Power Setting Index: 0x00000001' || fail "boost DC index"

# Errors: the real tool's texts on standard error, exit status 1, nothing changed.
before=$(power)
for args in "/setactive 00000000-0000-0000-0000-000000000000" "/query $balanced $processor 00000000-0000-0000-0000-000000000000" \
            "-delete 11111111-2222-3333-4444-555555555555" "-duplicatescheme 11111111-2222-3333-4444-555555555555" \
            "/setacvalueindex $ultimate $processor $min_state 100"; do
  # shellcheck disable=SC2086
  powercfg $args
  [ "$rc" = 1 ] || fail "powercfg $args exited $rc"
  same "$KITE_SANDBOX/err" "The power scheme, subgroup or setting specified does not exist."
  [ ! -s "$KITE_SANDBOX/out" ] || fail "powercfg $args printed on standard output"
done
for args in "/setactive SCHEME_NONE" "/setactive" "/getactivescheme extra" "/frobnicate" "" \
            "/setacvalueindex $balanced $processor $min_state many" "/query {$balanced} $processor $min_state"; do
  # shellcheck disable=SC2086
  powercfg $args
  [ "$rc" = 1 ] || fail "powercfg $args exited $rc"
  same "$KITE_SANDBOX/err" 'Invalid Parameters -- try "/?" for help'
done
powercfg -delete "$balanced"
[ "$rc" = 1 ] || fail "the active plan was deleted"
[ "$(power)" = "$before" ] || fail "a refused command changed machine.json"

# Duplicating prints the new plan, which then behaves like any other; deleting removes it.
powercfg -duplicatescheme "$ultimate"
[ "$rc" = 0 ] || fail "-duplicatescheme exited $rc"
made=$(grep -o '[0-9a-f]\{8\}-[0-9a-f]\{4\}-4[0-9a-f]\{3\}-[89ab][0-9a-f]\{3\}-[0-9a-f]\{12\}' "$KITE_SANDBOX/out")
same "$KITE_SANDBOX/out" "Power Scheme GUID: $made  (Ultimate Performance)"
powercfg /setactive "${made^^}"
[ "$(active)" = "$made" ] || fail "/setactive in capitals did not activate $made"
powercfg /setdcvalueindex "$made" "$processor" "$min_state" 0x2a
[ "$(index_of "$made" "$processor" "$min_state")" = "100 42" ] || fail "/setdcvalueindex"
powercfg /setactive "$balanced"
powercfg -delete "$made"
[ "$rc" = 0 ] || fail "-delete exited $rc"
[ "$(power)" = "$before" ] || fail "a duplicate was left over"

# German output, in the console's code page.
edit_power 'p["language"] = "de"'
powercfg /getactivescheme
same "$KITE_SANDBOX/out" "GUID des Energieschemas: $balanced  (Ausbalanciert)"
powercfg /list
same "$KITE_SANDBOX/out" "
Vorhandene Energieschemas (* Aktiv)
-----------------------------------
GUID des Energieschemas: $balanced  (Ausbalanciert) *
GUID des Energieschemas: $high_perf  (Höchstleistung)"
powercfg /query "$high_perf" "$processor" "$min_state"
grep -q $'^      Minimale m\x94gliche Einstellung: 0x00000000\r$' "$KITE_SANDBOX/out" || fail "German /query"
grep -q $'^    Index der aktuellen Gleichstromeinstellung: 0x00000064\r$' "$KITE_SANDBOX/out" || fail "German /query"
powercfg /setactive 00000000-0000-0000-0000-000000000000
same "$KITE_SANDBOX/err" "Das angegebene Energieschema, die Untergruppe oder die Einstellung ist nicht vorhanden."
edit_power 'p["language"] = "en"'

# Every toggle on and off leaves the plans as they were: the active plan, every index, no plan
# left over, no backup.
on_off() {  # on_off ID ANSWER
  local before
  before=$(power)
  expect 0 "\"$2\"" apply_tweak "$(tweak "$1")"
  [ "$(power)" != "$before" ] || fail "$1 changed nothing"
  [ -f "$backups/$1.json" ] || fail "$1 left no backup"
  expect 0 '"Reverted"' revert_tweak "$(tweak "$1")"
  [ "$(power)" = "$before" ] || fail "$1 on and off changed the plans: $(power)"
  [ ! -e "$backups/$1.json" ] || fail "$1 kept its backup"
}
for language in en de; do
  edit_power "p['language'] = '$language'"
  for id in cpu_min_100 core_parking_off cpu_boost_aggressive usb_suspend_off disk_sleep_off pcie_aspm_off; do
    on_off "$id" "Power setting changed"
  done
  on_off high_perf_plan "Power plan switched"
  on_off ultimate_plan "Power plan switched"

  # The plans exclude each other.
  expect 0 '"Power plan switched"' apply_tweak "$(tweak high_perf_plan)"
  [ "$(active)" = "$high_perf" ] || fail "high_perf_plan did not activate High performance"
  expect 1 '"Turn off the other power plan tweak first."' apply_tweak "$(tweak ultimate_plan)"
  [ "$(active)" = "$high_perf" ] && [ "$(scheme_count)" = 2 ] || fail "the refused plan tweak changed the plans"
  expect 0 '"Reverted"' revert_tweak "$(tweak high_perf_plan)"

  # Applied twice, ultimate_plan reuses its plan; the way back stays the plan from before.
  expect 0 '"Power plan switched"' apply_tweak "$(tweak ultimate_plan)"
  made=$(active)
  powercfg /setactive "$high_perf"
  expect 0 '"Power plan switched"' apply_tweak "$(tweak ultimate_plan)"
  [ "$(active)" = "$made" ] && [ "$(scheme_count)" = 3 ] || fail "ultimate_plan made a second plan"
  expect 0 '"Reverted"' revert_tweak "$(tweak ultimate_plan)"
  [ "$(active)" = "$balanced" ] && [ "$(scheme_count)" = 2 ] || fail "ultimate_plan off: $(power)"

  # A power setting is in effect on the active plan only: cpu_min_100 again, once another plan
  # is active, writes that plan and leaves it active; switched off, both plans come back.
  expect 0 '"Power setting changed"' apply_tweak "$(tweak cpu_min_100)"
  powercfg /setactive "$high_perf"
  hp_before=$(index_of "$high_perf" "$processor" "$min_state")
  expect 0 '"Power setting changed"' apply_tweak "$(tweak cpu_min_100)"
  [ "$(index_of "$high_perf" "$processor" "$min_state")" = "100 100" ] || fail "the second cpu_min_100 missed the active plan"
  [ "$(index_of "$balanced" "$processor" "$min_state")" = "100 100" ] || fail "the second cpu_min_100 touched Balanced"
  [ "$(active)" = "$high_perf" ] || fail "the second cpu_min_100 switched the plan back"
  expect 0 '"Reverted"' revert_tweak "$(tweak cpu_min_100)"
  [ "$(index_of "$balanced" "$processor" "$min_state")" = "5 5" ] || fail "cpu_min_100 off: Balanced"
  [ "$(index_of "$high_perf" "$processor" "$min_state")" = "$hp_before" ] || fail "cpu_min_100 off: High performance"
  powercfg /setactive "$balanced"
done

# A machine without High performance, whose Ultimate Performance cannot be added.
edit_power 'p["templates"] = [s for s in p["schemes"] if s["guid"] == "'$high_perf'"]; p["schemes"] = [s for s in p["schemes"] if s["guid"] != "'$high_perf'"]'
for language in en de; do
  edit_power "p['language'] = '$language'"
  before=$(power)
  expect 1 "\"Windows won't add this power plan on this PC (common on Modern Standby laptops). Try \\\"Turn off power throttling\\\" in Extreme instead.\"" \
    apply_tweak "$(tweak ultimate_plan)"
  [ "$(power)" = "$before" ] && [ ! -e "$backups/ultimate_plan.json" ] || fail "the refused duplicate changed something"
  # The boost's order: the plan first (a duplicate here), then a setting, which records the
  # duplicate; switched off in the same order, the duplicate is gone before the setting goes back.
  expect 0 '"Power plan switched"' apply_tweak "$(tweak high_perf_plan)"
  [ "$(active)" != "$balanced" ] && [ "$(scheme_count)" = 2 ] || fail "high_perf_plan made no duplicate"
  expect 0 '"Power setting changed"' apply_tweak "$(tweak cpu_min_100)"
  expect 0 '"Reverted"' revert_tweak "$(tweak high_perf_plan)"
  expect 0 '"Reverted"' revert_tweak "$(tweak cpu_min_100)"
  [ "$(power)" = "$before" ] || fail "the laptop's plans changed: $(power)"
  on_off high_perf_plan "Power plan switched"
done
expect 0 '[]' list_applied
echo "power tweaks on the sandbox: ok"
