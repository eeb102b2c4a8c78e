#!/usr/bin/env bash
# Writes the release zip and MSI of the Windows build (kite.exe, WebView2Loader.dll, README.txt),
# signed when KITE_SIGN_PFX and KITE_SIGN_PASSWORD are set, and prints where they are. Run by
# `make package` after the windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KITE_WINDOWS_BUILD:-build/windows}
cmake "$build" >/dev/null
if ! grep -q '^KITE_HAVE_WINDOWS_DESKTOP:INTERNAL=ON$' "$build/CMakeCache.txt"; then
  echo "No package: kite.exe is not part of $build (the WebView2 SDK is missing; tools/deps-nuget.sh restores it with the dotnet CLI)." >&2
  exit 1
fi
cmake --build "$build" --target kite_package
realpath "$build"/package/KiteZozovovaz-*-windows-x64.zip "$build"/package/KiteZozovovaz-*-windows-x64.msi
