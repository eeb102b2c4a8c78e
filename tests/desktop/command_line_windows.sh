#!/usr/bin/env bash
# kite.exe's command line under Wine: --list prints to the console it was started from (a
# console on a terminal, through cmd) and to a redirected standard output; a profile applies
# and reverts against Wine's machine; a caller sees 3010 when a change needs a restart;
# --check-profile and --json answer as a management tool reads them; the console's code page is
# left as it was found; unusable arguments exit 2.
# command_line_windows.sh WINE-RUN PREFIX KITE-EXE RUN-CHILD-EXE
set -uo pipefail
run=$1 exe=$3 child=$4
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
# A copy of the suite's prefix without the tweaks other tests left switched on there, so that
# the lists below start from a machine where nothing is applied.
copy_prefix "$2"
work=$desktop_work prefix=$desktop_work/prefix
rm -rf "$prefix"/drive_c/users/*/AppData/Local/KiteZozovovaz "$prefix"/drive_c/ProgramData/KiteZozovovaz
# One line a toggle in the table the program was built with (KITE_CATALOGUE_TOGGLES).
toggles=$(grep -c '^ *{"' "$KITE_CATALOGUE_TOGGLES") || { echo "FAIL: no catalogue table"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Through cmd on a terminal: cmd owns a console and kite.exe, a program without one of its
# own, writes to it. The console draws on the terminal with cursor moves, which are dropped
# here along with blanks.
exe_on_z="Z:${exe//\//\\}"
script -qec "'$run' '$prefix' cmd /c '$exe_on_z' --list" "$work/console" </dev/null >/dev/null 2>&1
status=$?
drawn=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/[ \r]//g' "$work/console")
[[ $status == 0 ]] || fail "kite.exe --list in a console exited $status"
for line in high_perf_plan:off game_mode:off interrupt_affinity_gpu:off; do
  grep -qx "$line" <<<"$drawn" || fail "the console does not show $line: $(head -c 400 <<<"$drawn")"
done

# Redirected, as a script captures it.
listed=$("$run" "$prefix" "$exe" --list 2>/dev/null | tr -d '\r')
[[ $(wc -l <<<"$listed") == "$toggles" && $(grep -c ': off$' <<<"$listed") == "$toggles" ]] ||
  fail "kite.exe --list redirected: $(head -3 <<<"$listed")"

printf '{"format":"kite-profile","version":1,"name":"One","tweaks":["game_mode"]}' >"$work/one.json"
applied=$("$run" "$prefix" "$exe" --apply-profile "Z:${work//\//\\}\\one.json" 2>&1 | tr -d '\r')
[[ $applied == "game_mode: Applied" ]] || fail "apply: '$applied'"
"$run" "$prefix" "$exe" --list 2>/dev/null | tr -d '\r' | grep -qx 'game_mode: on' || fail "game_mode is not listed on"
reverted=$("$run" "$prefix" "$exe" --revert-all 2>&1 | tr -d '\r')
[[ $reverted == "game_mode: Reverted" ]] || fail "revert: '$reverted'"

# A caller reads the whole exit status, as installers and management tools do: 3010 when
# everything succeeded and a change needs a restart (the shell sees only its low 8 bits).
win() { printf 'Z:%s' "${1//\//\\}"; }
printf '{"format":"kite-profile","version":1,"name":"Looks","tweaks":["visual_effects"]}' >"$work/looks.json"
seen=$("$run" "$prefix" "$child" "$exe" --check-profile "$(win "$work/looks.json")" | tr -d '\r')
[[ $seen == "visual_effects: off"*"exit: 1" ]] || fail "check before the apply: '$seen'"
seen=$("$run" "$prefix" "$child" "$exe" --apply-profile "$(win "$work/looks.json")" | tr -d '\r')
[[ $seen == $'visual_effects: Applied\nexit: 3010' ]] || fail "apply needing a restart: '$seen'"
seen=$("$run" "$prefix" "$child" "$exe" --check-profile "$(win "$work/looks.json")" | tr -d '\r')
[[ $seen == *"is on and in effect"*"exit: 0" ]] || fail "check after the apply: '$seen'"
# One JSON document, whatever the console would do to the lines.
"$run" "$prefix" "$exe" --list --json 2>/dev/null >"$work/list.json"
python3 - "$work/list.json" "$toggles" <<'PY' || fail "--list --json: $(head -c 300 "$work/list.json")"
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
tweaks = {t["id"]: t for t in doc["tweaks"]}
assert doc["command"] == "list" and doc["status"] == 0 and len(tweaks) == int(sys.argv[2]), doc.get("command")
assert tweaks["visual_effects"]["state"] == "on" and tweaks["visual_effects"]["flags"] == ["restart"]
assert tweaks["game_mode"]["state"] == "off" and tweaks["game_mode"]["title"] == "Windows Game Mode"
PY
seen=$("$run" "$prefix" "$child" "$exe" --revert-all | tr -d '\r')
[[ $seen == $'visual_effects: Reverted\nexit: 3010' ]] || fail "revert needing a restart: '$seen'"

# The console's code page is the caller's: kite.exe writes UTF-8 and puts the old one back.
child_on_z="Z:${child//\//\\}"
script -qec "'$run' '$prefix' cmd /c 'chcp 850 >nul & $child_on_z --code-page $exe_on_z --version'" \
  "$work/code_page" </dev/null >/dev/null 2>&1
drawn=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/[ \r]//g' "$work/code_page")
grep -q "KiteVuvovodZozovovaz" <<<"$drawn" || fail "--version in a console: $(head -c 300 <<<"$drawn")"
grep -qx "codepage:850" <<<"$drawn" || fail "the code page after kite.exe: $(head -c 300 <<<"$drawn")"

status=0
said=$("$run" "$prefix" "$exe" --bogus 2>&1 >/dev/null) || status=$?
[[ $status == 2 && $said == "kite: unknown argument --bogus"* ]] || fail "--bogus: exit $status, '$said'"

[[ $failed == 0 ]] && echo "kite.exe's command line under Wine: ok"
exit $failed
