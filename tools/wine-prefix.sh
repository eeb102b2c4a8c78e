#!/usr/bin/env bash
# Makes a fresh Wine prefix for one test run: the Windows suite never sees state from an
# earlier run.
set -euo pipefail
prefix=$1
rm -rf "$prefix"
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot -i >/dev/null 2>&1
wineserver -w
