#!/usr/bin/env bash
# Runs one Windows executable under Wine in the given prefix: wine-run.sh PREFIX EXE [ARGS...]
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
shift
exec wine "$@"
