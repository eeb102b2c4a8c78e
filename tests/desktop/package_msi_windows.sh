#!/usr/bin/env bash
# The MSI under Wine, as Configuration Manager or Group Policy runs it: a silent per-machine
# install into Program Files with a Start-menu shortcut and an Add/Remove Programs entry, the
# installed kite.exe runs, a later version replaces it as a major upgrade, and a silent
# uninstall leaves nothing of what it installed.
#   package_msi_windows.sh WINE-RUN PREFIX MSI WXS
set -uo pipefail
run=$1 msi=$3 wxs=$4
. "$(dirname "$0")/windows_display_lib.sh"
trap desktop_cleanup EXIT
copy_prefix "$2"
work=$desktop_work prefix=$desktop_work/prefix
# One line a toggle in the table the program was built with (KITE_CATALOGUE_TOGGLES).
toggles=$(grep -c '^ *{"' "$KITE_CATALOGUE_TOGGLES") || { echo "FAIL: no catalogue table"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }
win() { printf 'Z:%s' "${1//\//\\}"; }
name="Kite Vuvovod Zozovovaz"
folder="$prefix/drive_c/Program Files/Kite Zozovovaz"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# Everything on drive C and in the registry that a program could leave, less what Wine itself
# changes on every start.
state() {
  (cd "$prefix/drive_c" && find . -path ./windows -prune -o -print | sort)
  "$run" "$prefix" reg query "$uninstall" /s 2>/dev/null | tr -d '\r' | grep -i "kite" || true
  "$run" "$prefix" reg query 'HKLM\Software\KiteZozovovaz' 2>/dev/null | tr -d '\r' || true
}
# The entries of Add/Remove Programs with the product's name: "DisplayVersion" lines.
entries() {
  "$run" "$prefix" reg query "$uninstall" /s 2>/dev/null | tr -d '\r' |
    awk -v n="$name" '/^HKEY/ { key = $0 } $1 == "DisplayName" && index($0, n) { hit[key] = 1 }
                      $1 == "DisplayVersion" { v[key] = $3 } END { for (k in hit) print v[k] }'
}
# kite.exe makes its data and backup folders; they are the program's, not the installer's, and
# the shared prefix may hold them already from another suite.
programs_own='/KiteZozovovaz\(/backups\|/backups/timer_resolution.json\)\?$'
state | grep -v "$programs_own" >"$work/before"

"$run" "$prefix" msiexec /i "$(win "$msi")" /qn || fail "msiexec /i exited $?"
for file in kite.exe WebView2Loader.dll README.txt; do
  [ -f "$folder/$file" ] || fail "not installed: Program Files\\Kite Zozovovaz\\$file"
done
# The shipped text tells an administrator how to drive it.
for said in "--check-profile FILE" "msiexec /i KiteZozovovaz-" "Intune Remediation" "ansible.windows.win_package" \
            '%ProgramData%\KiteZozovovaz\backups'; do
  grep -qF -- "$said" "$folder/README.txt" || fail "README.txt does not say $said"
done
# The all-users Start menu on Windows; Wine's installer puts it in the user's.
shortcut=$(find "$prefix/drive_c" -path "*/Start Menu/Programs/$name.lnk" | head -1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
[ "$(entries)" = 1.0.0 ] || fail "Add/Remove Programs: '$(entries)'"
listed=$("$run" "$prefix" 'C:\Program Files\Kite Zozovovaz\kite.exe' --list 2>/dev/null | tr -d '\r')
[ "$(grep -c ': \(on\|off\)$' <<<"$listed")" = "$toggles" ] || fail "the installed kite.exe --list: $(head -3 <<<"$listed")"

# The same package a version later: it replaces the first, with one entry left.
mkdir "$work/stage"
(cd "$work/stage" && cp "$folder"/* . && wixl -a x64 -D Version=1.0.1 -o "$work/later.msi" "$wxs") ||
  fail "wixl could not build the later version"
"$run" "$prefix" msiexec /i "$(win "$work/later.msi")" /qn || fail "msiexec /i of the later version exited $?"
[ "$(entries)" = 1.0.1 ] || fail "after the upgrade, Add/Remove Programs: '$(entries)'"
[ -f "$folder/kite.exe" ] || fail "the upgrade removed kite.exe"

# Uninstalling leaves the tweaks' backups: they are what puts the PC back.
backup="$prefix/drive_c/ProgramData/KiteZozovovaz/backups/timer_resolution.json"
mkdir -p "$(dirname "$backup")" && printf '{}' >"$backup"
"$run" "$prefix" msiexec /x "$(win "$work/later.msi")" /qn || fail "msiexec /x exited $?"
[ -f "$backup" ] || fail "the uninstall removed a backup"
state | grep -v "$programs_own" >"$work/after"
diff "$work/before" "$work/after" >"$work/left" || fail "the uninstall left: $(cat "$work/left")"

[[ $failed == 0 ]] && echo "the MSI under Wine: ok"
exit $failed
