#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test both builds, and does nothing
# when everything is there. Run by `make`; safe to run by hand.
set -euo pipefail
cd "$(dirname "$0")/.."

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
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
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
# the build tree. Without the dotnet CLI the sandbox's scripts fail with a text that names this
# step, and the suites that need PowerShell are skipped.
powershell_version=7.6.9
powershell_dir=build/powershell
if [ ! -x "$powershell_dir/pwsh" ] || [ ! -d "$powershell_dir/.store/powershell/$powershell_version" ]; then
  if ! command -v dotnet >/dev/null; then
    echo "deps: the dotnet CLI is missing, so the sandbox's powershell.exe cannot run scripts and the PowerShell suites are skipped; install the .NET SDK and run tools/deps.sh again."
  else
    echo "deps: installing PowerShell $powershell_version into $powershell_dir"
    rm -rf "$powershell_dir"
    export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
    if ! log=$(dotnet tool install --tool-path "$powershell_dir" PowerShell --version "$powershell_version" 2>&1); then
      echo "$log" >&2
      echo "deps: installing PowerShell $powershell_version failed" >&2
      exit 1
    fi
  fi
fi
