#!/usr/bin/env bash
# The elevated program against files a user without rights planted in the folders they can
# write: nothing planted makes it write, delete, start or open anything beyond what the tweak or
# action itself changes. Each case prints its outcome.
# trust_sandbox.sh KITE-INVOKE
set -uo pipefail
invoke=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A fresh sandbox per case; the planting is done here, as the user would, with plain files.
fresh() {
  export KITE_SANDBOX=$root/box$((++boxes))
  KITE_SANDBOX_ADMIN=1 "$invoke" is_elevated >/dev/null
  local_app=$KITE_SANDBOX/Users/player/AppData/Local
  program_data=$KITE_SANDBOX/ProgramData
  outside=$root/outside$boxes
  mkdir -p "$outside"
  echo keep > "$outside/precious"
}
boxes=0
admin() { KITE_SANDBOX_ADMIN=1 "$invoke" "$@" 2>&1; }
user() { KITE_SANDBOX_ADMIN=0 "$invoke" "$@" 2>&1; }
machine_state() { sha256sum "$KITE_SANDBOX/registry.reg" "$KITE_SANDBOX/machine.json" | cut -d' ' -f1; }
outside_intact() { [[ $(ls -A "$outside") == precious && $(cat "$outside/precious") == keep ]]; }
# case NAME ANSWER WANT-ANSWER-PATTERN: the answer, and that neither the machine nor the outside
# folder changed.
check() {
  local name=$1 got=$2 want=$3 before=$4
  local outcome="answer $got"
  [[ $got == $want ]] || fail "$name: answered $got, want $want"
  [[ $(machine_state) == "$before" ]] || fail "$name: the machine changed"
  outside_intact || fail "$name: the folder outside was changed: $(ls -A "$outside")"
  echo "planted: $name -> $outcome; machine and outside folder unchanged"
}

remote='{"Reg":{"hklm":true,"path":"SYSTEM\\CurrentControlSet\\Services\\RemoteRegistry","name":"Start","old":[4,[2,0,0,0]]}}'
hvci='{"Reg":{"hklm":true,"path":"SYSTEM\\CurrentControlSet\\Control\\DeviceGuard\\Scenarios\\HypervisorEnforcedCodeIntegrity","name":"Enabled","old":[4,[0,0,0,0]]}}'
run_key='{"Reg":{"hklm":true,"path":"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run","name":"x","old":[1,[101,0,0,0]]}}'

# Backups for machine tweaks planted in the user's folder: never listed, never put back.
for planted in "disable_remote_registry:$remote" "memory_integrity_off:$hvci"; do
  fresh
  id=${planted%%:*}
  mkdir -p "$local_app/KiteZozovovaz/backups"
  printf '[%s]' "${planted#*:}" > "$local_app/KiteZozovovaz/backups/$id.json"
  before=$(machine_state)
  listed=$(admin list_applied)
  [[ $listed == '[]' ]] || fail "$id planted in the user's folder is listed: $listed"
  check "$id.json in the user's backup folder" "$(admin revert_tweak "{\"id\":\"$id\"}")" \
        '"Already at your original settings"' "$before"
done

# A user tweak's backup that names a machine value: fails the tweak's own check.
fresh
mkdir -p "$local_app/KiteZozovovaz/backups"
printf '[%s]' "$run_key" > "$local_app/KiteZozovovaz/backups/game_mode.json"
before=$(machine_state)
check "game_mode.json naming a Run entry" "$(admin revert_tweak '{"id":"game_mode"}')" \
      '"Already at your original settings"' "$before"

# The user's backup folder, or the folder above it, a link: refused for apply and revert, and
# the revert says so rather than taking it for "nothing to put back".
for link in KiteZozovovaz/backups KiteZozovovaz; do
  fresh
  mkdir -p "$(dirname "$local_app/$link")"
  ln -s "$outside" "$local_app/$link"
  before=$(machine_state)
  check "$link a link (apply)" "$(admin apply_tweak '{"id":"game_mode"}')" \
        '"Couldn'"'"'t use the '*' folder: '*' is a link, so it is not used"' "$before"
  check "$link a link (revert)" "$(admin revert_tweak '{"id":"game_mode"}')" \
        '"Couldn'"'"'t use the backup folder: '*' is a link, so it is not used"' "$before"
done

# The protected folder made by a user before the program (Windows lets users make folders in
# ProgramData): as a link, or writable by others, it is refused.
fresh
ln -s "$outside" "$program_data/KiteZozovovaz"
before=$(machine_state)
check "ProgramData/KiteZozovovaz a link" "$(admin apply_tweak '{"id":"c_states_off"}')" \
      '"Couldn'"'"'t use the '*' folder: '*' is a link, so it is not used. Delete that folder as an administrator, then try again'*'"' "$before"
fresh
mkdir -m 0777 "$program_data/KiteZozovovaz"
chmod 0777 "$program_data/KiteZozovovaz"
before=$(machine_state)
check "ProgramData/KiteZozovovaz writable by all" "$(admin apply_tweak '{"id":"c_states_off"}')" \
      '"Couldn'"'"'t use the '*' folder: '*' can be changed by other users, so it is not used. Delete that folder as an administrator, then try again: Kite Zozovovaz makes it anew, changeable by administrators only."' "$before"
[[ -z $(ls -A "$program_data/KiteZozovovaz") ]] || fail "something was written in the refused folder"

# Without rights the protected folder is neither made nor written.
fresh
before=$(machine_state)
check "a machine tweak switched on without rights" "$(user apply_tweak '{"id":"c_states_off"}')" \
      '"Access denied — this tweak needs Kite Zozovovaz to run as administrator."' "$before"
[[ ! -e $program_data/KiteZozovovaz ]] || fail "the protected folder was made without rights"
# With rights it is, and its backup is read back there.
[[ $(admin apply_tweak '{"id":"c_states_off"}') == '"Applied"' ]] || fail "c_states_off did not apply with rights"
[[ -f $program_data/KiteZozovovaz/backups/c_states_off.json ]] || fail "no backup in the protected folder"
[[ $(user list_applied) == '["c_states_off"]' ]] || fail "the protected folder cannot be read without rights"
[[ $(admin revert_tweak '{"id":"c_states_off"}') == '"Reverted"' ]] || fail "c_states_off did not revert"

# Folders the cleaning actions empty, made links by the user, anywhere below local app data.
for planted in "clean_fn_logs:FortniteGame/Saved" "clean_fn_logs:FortniteGame" "clear_shader_cache:NVIDIA" \
               "clear_dxcache:Microsoft"; do
  fresh
  action=${planted%%:*} link=${planted#*:}
  mkdir -p "$(dirname "$local_app/$link")"
  ln -s "$outside" "$local_app/$link"
  mkdir -p "$outside/Logs" "$outside/DXCache" "$outside/DirectX Shader Cache"
  echo keep > "$outside/Logs/precious"; echo keep > "$outside/DXCache/precious"
  echo keep > "$outside/DirectX Shader Cache/precious"
  admin run_action "{\"id\":\"$action\"}" >/dev/null
  for f in Logs/precious DXCache/precious "DirectX Shader Cache/precious"; do
    [[ -f $outside/$f ]] || fail "$action with $link a link removed $f outside"
  done
  rm -rf "$outside/Logs" "$outside/DXCache" "$outside/DirectX Shader Cache"
  outside_intact || fail "$action with $link a link changed the folder outside"
  echo "planted: $link a link -> $action removed nothing outside"
done

exit $failed
