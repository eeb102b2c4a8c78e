#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test both builds, and does nothing
# when everything is there. Run by `make`; safe to run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

# What Debian 12 cannot give: Node.js 20.19 or later (the pinned Vite needs it; Debian 12 has 18)
# and the .NET SDK (the NuGet client that brings the WebView2 SDK and PowerShell 7). Both are
# checked before anything is installed, and a missing one stops the script with what to get.
node_needed=20.19
dotnet_needed=10.0
powershell_version=7.6.9
powershell_dir=build/powershell
webview2_version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' tools/webview2/restore.csproj)
at_least() { [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]; }  # VERSION MINIMUM
stop() { echo "deps: $*" >&2; exit 1; }
node_from_apt=false
if command -v node >/dev/null; then
  node_version=$(node --version 2>/dev/null || true)
  node_version=${node_version#v}
  at_least "$node_version" "$node_needed" ||
    stop "Node.js $node_version is too old for the pinned Vite: install Node.js $node_needed or later (https://nodejs.org/en/download) and run make again."
  command -v npm >/dev/null || stop "npm is missing beside Node.js $node_version: install the npm that comes with Node.js $node_needed or later and run make again."
else
  node_from_apt=true  # only when the distribution's package is new enough, checked below
fi
needs_nuget=false
[ -x "$powershell_dir/pwsh" ] && [ -d "$powershell_dir/.store/powershell/$powershell_version" ] || needs_nuget=true
[ -f "build/nuget/microsoft.web.webview2/$webview2_version/build/native/include/WebView2.h" ] || needs_nuget=true
if [ "$needs_nuget" = true ]; then
  sdks=$(dotnet --list-sdks 2>/dev/null | awk '{print $1}' || true)
  newest=$(printf '%s\n' "$sdks" | sort -V | tail -n 1)
  get="install dotnet-sdk-$dotnet_needed from Microsoft's package feed (https://learn.microsoft.com/dotnet/core/install/linux-debian) and run make again."
  [ -n "$newest" ] || stop "the .NET SDK is missing (Debian 12 has none): $get"
  at_least "$newest" "$dotnet_needed" || stop "the .NET SDK $newest is too old, $dotnet_needed or later is needed: $get"
fi

# Debian packages: compilers, the Windows cross-toolchain and Wine, libraries, the desktop
# host's GTK and WebKitGTK, the browser and X tools for the end-to-end tests, clang with
# libFuzzer for the fuzz targets, wixl and osslsigncode for the signed MSI.
apt_packages=(
  g++ cmake ninja-build make pkg-config git
  googletest libbenchmark-dev nlohmann-json3-dev zlib1g-dev
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  xvfb xauth xdotool x11-utils imagemagick librsvg2-bin
  chromium zip unzip wixl osslsigncode
  clang-16 libclang-rt-16-dev
)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ "$node_from_apt" = false ] || missing+=(nodejs npm)
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  if [ "$node_from_apt" = true ]; then
    candidate=$(apt-cache policy nodejs 2>/dev/null | awk '$1 == "Candidate:" {print $2}')
    upstream=${candidate#*:}
    upstream=${upstream%%[-+~]*}
    [ -n "$upstream" ] && [ "$candidate" != "(none)" ] && at_least "$upstream" "$node_needed" ||
      stop "Node.js is missing and this system's package is ${candidate:-none}: install Node.js $node_needed or later (https://nodejs.org/en/download) and run make again."
  fi
  echo "deps: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The front end's npm packages, pinned by ui/package-lock.json.
if [ -f ui/package-lock.json ]; then
  stamp=ui/node_modules/.package-lock.json
  if [ ! -f "$stamp" ] || [ ui/package-lock.json -nt "$stamp" ]; then
    echo "deps: npm ci in ui/"
    (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi

# The WebView2 SDK for the Windows desktop program, from NuGet.
if [ -x tools/deps-nuget.sh ]; then
  tools/deps-nuget.sh
fi

# PowerShell 7 for the sandbox's powershell.exe, the NuGet global tool "PowerShell", pinned, into
# the build tree.
if [ ! -x "$powershell_dir/pwsh" ] || [ ! -d "$powershell_dir/.store/powershell/$powershell_version" ]; then
  echo "deps: installing PowerShell $powershell_version into $powershell_dir"
  rm -rf "$powershell_dir"
  export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
  if ! log=$(dotnet tool install --tool-path "$powershell_dir" PowerShell --version "$powershell_version" 2>&1); then
    echo "$log" >&2
    echo "deps: installing PowerShell $powershell_version failed" >&2
    exit 1
  fi
fi
