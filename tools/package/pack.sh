#!/usr/bin/env bash
# Packs the release of the Windows build: the zip and the per-machine MSI, both holding
# kite.exe, WebView2Loader.dll and README.txt. Run by the build (the kite_package target).
#   pack.sh VERSION STAGE KITE-EXE LOADER WXS ZIP MSI
# With KITE_SIGN_PFX (a .pfx file) and KITE_SIGN_PASSWORD set, kite.exe and the MSI are signed
# with Authenticode, and time-stamped by KITE_SIGN_TIMESTAMP_URL when it is set and answers.
# Without them it says that the package is unsigned.
set -euo pipefail
version=$1 stage=$2 exe=$3 loader=$4 wxs=$5 zip=$6 msi=$7
name="Kite Vuvovod Zozovovaz"

cp "$exe" "$loader" "$stage/"
signing=
if [ -n "${KITE_SIGN_PFX:-}" ] && [ -n "${KITE_SIGN_PASSWORD:-}" ]; then
  signing=yes
  [ -f "$KITE_SIGN_PFX" ] || { echo "pack: KITE_SIGN_PFX names no file: $KITE_SIGN_PFX" >&2; exit 1; }
  # The password goes to osslsigncode in a file of our own, not on its command line.
  secret=$(mktemp)
  trap 'rm -f "$secret" "$stage"/*.signing' EXIT
  chmod 600 "$secret"
  printf '%s' "$KITE_SIGN_PASSWORD" >"$secret"
elif [ -n "${KITE_SIGN_PFX:-}${KITE_SIGN_PASSWORD:-}" ]; then
  echo "pack: set both KITE_SIGN_PFX and KITE_SIGN_PASSWORD to sign, or neither" >&2
  exit 1
fi

# sign FILE: signs FILE in place, with a timestamp when a time-stamping server answers.
sign() {
  local file=$1 out=$1.signing
  local args=(sign -pkcs12 "$KITE_SIGN_PFX" -readpass "$secret" -n "$name" -h sha256 -in "$file" -out "$out")
  rm -f "$out"
  if [ -n "${KITE_SIGN_TIMESTAMP_URL:-}" ]; then
    if osslsigncode "${args[@]}" -ts "$KITE_SIGN_TIMESTAMP_URL" >"$out.log" 2>&1; then
      mv "$out" "$file"
      rm -f "$out.log"
      echo "Signed and time-stamped $(basename "$file")"
      return
    fi
    echo "pack: $KITE_SIGN_TIMESTAMP_URL gave no timestamp; $(basename "$file") is signed without one" >&2
    rm -f "$out" "$out.log"
  fi
  osslsigncode "${args[@]}" >/dev/null
  mv "$out" "$file"
  echo "Signed $(basename "$file")"
}

[ -n "$signing" ] && sign "$stage/kite.exe"

rm -f "$zip"
(cd "$stage" && zip -q -X "$zip" kite.exe WebView2Loader.dll README.txt)

rm -f "$msi"
# wixl finds the files by the names the .wxs gives them, from the folder it runs in.
wxs=$(realpath "$wxs")
(cd "$stage" && wixl -a x64 -D "Version=$version" -o "$msi.building" "$wxs")
# wixl can end with status 0 without writing a file when a table refuses a row.
[ -s "$msi.building" ] || { echo "pack: wixl wrote no MSI" >&2; exit 1; }
mv "$msi.building" "$msi"
if [ -n "$signing" ]; then
  sign "$msi"
else
  echo "The package is unsigned: set KITE_SIGN_PFX and KITE_SIGN_PASSWORD to sign kite.exe and the MSI."
fi
