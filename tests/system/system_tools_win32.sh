#!/usr/bin/env bash
# kite-invoke.exe under Wine: system information from Wine's processor, memory and registry (the
# processor count is the host's, as Wine reports it), the host check, and clean_temp in Wine's
# temporary folder. system_tools_win32.sh WINE-RUN PREFIX KITE-INVOKE-EXE
set -uo pipefail
run=$1 prefix=$2 exe=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }
invoke() { "$run" "$prefix" "$exe" "$@" 2>/dev/null; }

info=$(invoke get_system_info); status=$?
[[ $status == 0 ]] || fail "get_system_info exited $status"
[[ $info =~ ^\{\"cpu_name\":\"[^\"]+\",\"cores\":[1-9][0-9]*,\"threads\":([1-9][0-9]*),\"cpu_ghz\":[0-9.e+-]+,\"ram_total_gb\":[0-9.e+-]+,\"ram_used_gb\":[0-9.e+-]+,\"gpu_name\":\"[^\"]+\",\"gpu_vram_gb\":(null|[0-9]+),\"os\":\"[^\"]+\"\}$ ]] \
  || fail "get_system_info printed $info"
online=$(getconf _NPROCESSORS_ONLN)  # what Wine reports, whatever this shell's affinity
[[ ${BASH_REMATCH[1]:-} == "$online" ]] || fail "threads ${BASH_REMATCH[1]:-?}, the host has $online"
[[ $info != *'"Unknown GPU"'* && $info != *'"os":"Windows"'* ]] || fail "registry not read: $info"

got=$(invoke ping_host '{"host":"a b"}'); status=$?
[[ $got == '"Invalid host"' && $status == 1 ]] || fail "ping_host a b: $got (exit $status)"

windows_temp=$("$run" "$prefix" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
temp=$(WINEPREFIX=$prefix WINEDEBUG=-all winepath -u "$windows_temp" 2>/dev/null)
if [[ -z $temp ]]; then
  fail "no temporary folder in the prefix"
else
  mkdir -p "$temp/kite-check"
  head -c 2097152 /dev/zero > "$temp/kite-check/big.tmp"
  got=$(invoke run_action '{"id":"clean_temp"}'); status=$?
  [[ $got =~ ^\"Freed\ [0-9]+(\.[0-9])?\ [MG]B.*\"$ && $status == 0 ]] || fail "clean_temp: $got (exit $status)"
  [[ ! -e $temp/kite-check ]] || fail "clean_temp left $temp/kite-check"
fi
exit $failed
