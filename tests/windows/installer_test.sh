#!/usr/bin/env bash
# The installer under wine: a silent install into Program Files (the
# program, the shipped WireGuard installer folder, the uninstaller, a
# start-menu shortcut, the uninstall entry, the admin folder; wine keeps no
# access lists, so only that it is made can be seen here), then a silent uninstall that
# leaves none of it, nor the program's state folder.
#
#   TARVOLO_VERSION_TEXT=1.2.3+4 tools/wine-run --around tests/windows/installer_test.sh \
#     Tarvolo-setup.exe [window_probe.exe]
#
# TARVOLO_VERSION_TEXT is the version the installer was built with (its
# uninstall entry's).
# With the window probe, the installer holds the real program: it is
# started from where it was installed, must show its window (its first
# frame) and, closed through that window, end and leave no process behind.
set -uo pipefail
[ -n "${WINE:-}" ] || { echo "run it through tools/wine-run --around" >&2; exit 2; }
version=${TARVOLO_VERSION_TEXT:?the version text the installer was built with}
setup=$1
probe=${2:-}
wine=$WINE
prefix=$WINEPREFIX

failed=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}
absent() { [ ! -e "$1" ]; }
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarvolo'
entry() { "$wine" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | grep -q "$2"; }
no_entry() { ! "$wine" reg query "$key" >/dev/null 2>&1; }

# A folder of the user's choosing is not taken: the program goes to Program
# Files whatever /D= says.
"$wine" "$setup" /S '/D=C:\Tarvolo'  # returns once the install has ended
folder="$prefix/drive_c/Program Files/Tarvolo"
check "no folder of the user's choosing" absent "$prefix/drive_c/Tarvolo"
shortcut="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tarvolo.lnk"
check "the program" test -f "$folder/Tarvolo.exe"
check "the shipped WireGuard installer" test -f "$folder/Runtime/wireguard-installer.exe"
check "the uninstaller" test -f "$folder/Uninstall.exe"
check "the start-menu shortcut" test -f "$shortcut"
check "the uninstall entry" entry DisplayVersion "$version"
check "the quiet uninstall" entry QuietUninstallString 'Uninstall.exe" /S'
check "the admin folder, made by the installer" test -d "$prefix/drive_c/ProgramData/Tarvolo"

if [ -n "$probe" ]; then
  "$wine" "$folder/Tarvolo.exe" >"$prefix/program.log" 2>&1 &
  program=$!
  waited=$("$wine" "$probe" shown Tarvolo 60 | tr -d '\r')
  check "the installed program shows its window" test -n "$waited"
  echo "first frame after ${waited:-?} ms (from the start of wine's launcher)"
  check "its window takes the close" "$wine" "$probe" close Tarvolo
  ended=no
  for _ in $(seq 1 300); do kill -0 "$program" 2>/dev/null || { ended=yes; break; }; sleep 0.1; done
  check "the program ends when its window is closed" test $ended = yes
  # Only this prefix's: other wine tests may run a Tarvolo.exe of their own
  # meanwhile (ctest -j, another work tree on the machine).
  left() {
    local p
    for p in $(pgrep -f 'Tarvolo\.exe'); do
      tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && return 1
    done
    return 0
  }
  check "no program process is left" left
  [ $ended = yes ] || { kill "$program" 2>/dev/null; cat "$prefix/program.log"; }
fi

# What a run of the program leaves in the user's state folder.
state="$prefix/drive_c/users/$(id -un)/AppData/Local/Tarvolo"
mkdir -p "$state"
echo "198.18.10.1/32" > "$state/bypass_dynamic_routes.txt"
admin="$prefix/drive_c/ProgramData/Tarvolo"
mkdir -p "$admin"
echo "198.18.10.1/32" > "$admin/bypass_dynamic_routes.txt"

# The uninstaller runs from a copy of itself in the temporary folder, so
# that it can remove its own: the call returns before it has ended.
"$wine" "$folder/Uninstall.exe" /S
for _ in $(seq 1 100); do
  [ -e "$folder" ] || [ -e "$state" ] || [ -e "$admin" ] || break
  sleep 0.3
done
check "the program folder is gone" absent "$folder"
check "the shortcut is gone" absent "$shortcut"
check "the uninstall entry is gone" no_entry
check "the state folder is gone" absent "$state"
check "the admin folder is gone" absent "$admin"
exit $failed
