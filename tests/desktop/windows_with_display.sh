#!/usr/bin/env bash
# Runs one Windows program under Wine on a private Xvfb display, in a copy of the prefix:
#   windows_with_display.sh PREFIX EXE [ARGS...]
set -euo pipefail
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
display_and_prefix "$1"
shift
wine "$@"
