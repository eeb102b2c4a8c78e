#!/usr/bin/env bash
# Starts the desktop program of the linux build against the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x build/linux/bin/kite ]; then
  echo "The desktop program was not built (build/linux/bin/kite is missing)."
  exit 1
fi
exec build/linux/bin/kite
