#!/usr/bin/env bash
# Draws the front end's logo picture (256 by 256 RGBA PNG) from its vector source.
# Needs rsvg-convert (Debian package librsvg2-bin). The PNG is committed, so builds do not run this.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$root/ui/logo.svg
out=$root/ui/public/logo.png
command -v rsvg-convert >/dev/null || { echo "draw_logo.sh: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
rsvg-convert --width 256 --height 256 --keep-aspect-ratio --format png --output "$tmp" "$src"
chmod 644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "wrote $out"
