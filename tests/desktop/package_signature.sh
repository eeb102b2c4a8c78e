#!/usr/bin/env bash
# Signing the release: with a certificate made here, kite.exe and the MSI carry Authenticode
# signatures that osslsigncode verifies against it; a time-stamping server that does not answer
# leaves them signed without a timestamp; without a certificate the package says it is
# unsigned and carries none.
#   package_signature.sh STAGE KITE-EXE LOADER WXS
set -uo pipefail
stage_in=$1 exe=$2 loader=$3 wxs=$4
pack=$(dirname "$0")/../../tools/package/pack.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Kite test signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null ||
  { echo "FAIL: openssl could not make a certificate"; exit 1; }
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.pfx" \
  -passout pass:'a secret; with spaces' || { echo "FAIL: openssl could not write the .pfx"; exit 1; }

# packed NAME [VAR=VALUE...]: packs into $work/NAME, its output in $work/NAME.log
packed() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  cp "$stage_in/README.txt" "$work/$name/"
  env -u KITE_SIGN_PFX -u KITE_SIGN_PASSWORD -u KITE_SIGN_TIMESTAMP_URL "$@" \
    "$pack" 1.0.0 "$work/$name" "$exe" "$loader" "$wxs" "$work/$name.zip" "$work/$name.msi" \
    >"$work/$name.log" 2>&1 || fail "pack $name: $(cat "$work/$name.log")"
}
verified() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }

packed signed KITE_SIGN_PFX="$work/signer.pfx" KITE_SIGN_PASSWORD='a secret; with spaces'
for file in signed/kite.exe signed.msi; do
  verified "$work/$file" || fail "$file is not verified: $(tail -5 "$work/verify.log")"
  grep -q "Kite test signer" "$work/verify.log" || fail "$file is not signed by the test's certificate"
done
unzip -q -d "$work/unzipped" "$work/signed.zip" kite.exe
cmp -s "$work/unzipped/kite.exe" "$work/signed/kite.exe" || fail "the zip does not hold the signed kite.exe"
grep -q "unsigned" "$work/signed.log" && fail "a signed package says it is unsigned: $(cat "$work/signed.log")"

# Nothing answers on the discard port of this machine.
packed late KITE_SIGN_PFX="$work/signer.pfx" KITE_SIGN_PASSWORD='a secret; with spaces' \
  KITE_SIGN_TIMESTAMP_URL=http://127.0.0.1:9/
verified "$work/late.msi" || fail "without a timestamp the MSI is not signed: $(tail -5 "$work/verify.log")"
grep -q "gave no timestamp" "$work/late.log" || fail "no word of the missing timestamp: $(cat "$work/late.log")"

packed plain
grep -qx "The package is unsigned: set KITE_SIGN_PFX and KITE_SIGN_PASSWORD to sign kite.exe and the MSI." \
  "$work/plain.log" || fail "an unsigned package does not say so: $(cat "$work/plain.log")"
verified "$work/plain.msi" && fail "an unsigned MSI verifies"

[[ $failed == 0 ]] && echo "signing the package: ok"
exit $failed
