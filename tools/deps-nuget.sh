#!/usr/bin/env bash
# Restores the WebView2 SDK (header and loader DLL) from NuGet into the build tree for the
# Windows desktop program: tools/deps-nuget.sh [FOLDER], FOLDER defaulting to build/nuget.
# Does nothing when the pinned version is already there; without the dotnet CLI it says so and
# succeeds, so that everything else still builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dest=${1:-$root/build/nuget}
project=$root/tools/webview2/restore.csproj
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$project")
[ -n "$version" ] || { echo "deps-nuget: no WebView2 version pinned in $project" >&2; exit 1; }

if [ -f "$dest/microsoft.web.webview2/$version/build/native/include/WebView2.h" ]; then
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "deps-nuget: the dotnet CLI is missing, so the Windows desktop program (kite.exe) will not be built; install the .NET SDK to build it."
  exit 0
fi

echo "deps-nuget: restoring Microsoft.Web.WebView2 $version into $dest"
work=$dest/restore
mkdir -p "$work"
cp "$project" "$work/restore.csproj"
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! log=$(dotnet restore "$work/restore.csproj" --packages "$dest" 2>&1); then
  echo "$log" >&2
  echo "deps-nuget: restoring Microsoft.Web.WebView2 $version failed" >&2
  exit 1
fi
[ -f "$dest/microsoft.web.webview2/$version/build/native/include/WebView2.h" ] || {
  echo "deps-nuget: the restore finished but WebView2.h is not in $dest" >&2
  exit 1
}
