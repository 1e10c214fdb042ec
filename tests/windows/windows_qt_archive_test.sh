#!/usr/bin/env bash
# Which prefix archives of Qt for Windows scripts/windows-qt takes
# (--check, what --from decides before it builds anything): one of its own
# key; one of another key whose module steps are its own, saying so; and
# neither one built by other module steps or for another Qt, nor a broken
# archive. Nothing is built and nothing needs root or the network.
#
#   tests/windows/windows_qt_archive_test.sh scripts/windows-qt
set -uo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TARVOLO_WINDOWS_QT_CACHE=$work/cache

failed=0
fail() { echo "FAILED: $*"; failed=1; }
field() { sed -n "s/^$1: //p" "$2"; }

"$script" --recipe >"$work/recipe"
key=$(field key "$work/recipe") recipe=$(field recipe-hash "$work/recipe")
steps=$(field module-steps "$work/recipe")

# copy NAME: the script with what it reads beside it (scripts/lib, the
# toolchain file), in $work/NAME; prints the copy's path.
scripts=$(dirname "$script")
copy() {
  mkdir -p "$work/$1/scripts" "$work/$1/cmake"
  cp "$script" "$work/$1/scripts/windows-qt"
  cp -r "$scripts/lib" "$work/$1/scripts/"
  cp "$scripts/../cmake/mingw-w64.cmake" "$work/$1/cmake/"
  echo "$work/$1/scripts/windows-qt"
}

# Copies of the script: one whose recipe changed where it makes the build
# root, one whose QCoro is built with another flag.
sed -i '/^build_root() {$/a\  : another step' "$(copy root-changed)"
sed -i 's/-DQCORO_WITH_QTNETWORK=ON/-DQCORO_WITH_QTNETWORK=ON -DQCORO_DISABLE_DEPRECATED_TQDM=ON/' \
  "$(copy module-changed)"
"$work/root-changed/scripts/windows-qt" --recipe >"$work/root-changed/recipe"
[ "$(field recipe-hash "$work/root-changed/recipe")" != "$recipe" ] &&
  [ "$(field module-steps "$work/root-changed/recipe")" = "$steps" ] ||
  fail "a change to the build root's stage changes the recipe's hash, not the module steps'"

# Each part of the module steps counts: an edit there (of the script, or of
# the toolchain file it builds with) changes their hash and the key.
while IFS='|' read -r file part edit; do
  edited=$(copy edited)
  target=$work/edited/$file
  cp "$target" "$work/unedited"
  sed -i "$edit" "$target"
  ! cmp -s "$target" "$work/unedited" || { fail "the edit of $part ($edit) no longer applies"; continue; }
  "$edited" --recipe >"$work/edited/recipe"
  [ "$(field module-steps "$work/edited/recipe")" != "$steps" ] ||
    fail "an edit of $part leaves the module steps' hash as it was"
  [ "$(field key "$work/edited/recipe")" != "$key" ] || fail "an edit of $part leaves the key as it was"
  rm -rf "$work/edited"
done <<'EOF'
cmake/mingw-w64.cmake|the toolchain file|s/^set(CMAKE_SYSTEM_PROCESSOR x86_64)$/set(CMAKE_SYSTEM_PROCESSOR amd64)/
scripts/windows-qt|what the toolchain stage adds|s/^set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)$/set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)/
scripts/windows-qt|how a module is built|s/-DCMAKE_BUILD_TYPE=Release/-DCMAKE_BUILD_TYPE=RelWithDebInfo/
scripts/windows-qt|the flags for the host Qt|s/-DQT_GENERATE_SBOM=OFF)/-DQT_GENERATE_SBOM=ON)/
scripts/windows-qt|what is left out of qtbase|s/add_subdirectory(direct2d)/add_subdirectory(direct3d)/
scripts/windows-qt|qtbase's flags|s/-DFEATURE_sql=OFF/-DFEATURE_sql=ON/
scripts/windows-qt|what is left out of qtdeclarative|s/quicktestutils|/quicktestutils|quickshapes|/
scripts/windows-qt|qtdeclarative's flags|s/-DFEATURE_qml_debug=OFF/-DFEATURE_qml_debug=ON/
scripts/windows-qt|QCoro's flags|s/-DQCORO_WITH_QTNETWORK=ON/-DQCORO_WITH_QTNETWORK=ON -DQCORO_DISABLE_DEPRECATED_TQDM=ON/
EOF

# archive NAME [MANIFEST LINE...]: a prefix archive with that manifest (none
# when no line is given) and its checksum
archive() {
  local name=$1; shift
  mkdir -p "$work/$name/root/opt/qt-windows/lib/cmake/Qt6"
  touch "$work/$name/root/opt/qt-windows/lib/cmake/Qt6/Qt6Config.cmake"
  local members=(root)
  if [ "$#" -gt 0 ]; then printf '%s\n' "$@" >"$work/$name/manifest"; members+=(manifest); fi
  tar -C "$work/$name" -cf - "${members[@]}" | zstd -q -o "$work/$name.tar.zst"
  (cd "$work" && sha256sum "$name.tar.zst" >"$name.tar.zst.sha256")
}
archive own "cache-folder: qt-6.8.2-$key" "qt-version: 6.8.2" "suite: trixie" \
  "recipe-hash: $recipe" "module-steps: $steps"
archive unnamed-steps "cache-folder: qt-6.8.2-000000000000" "qt-version: 6.8.2" "suite: trixie" \
  "recipe-hash: 0000000000000000"
archive other-qt "cache-folder: qt-6.9.0-$key" "qt-version: 6.9.0" "suite: trixie" \
  "recipe-hash: $recipe" "module-steps: $steps"
archive earlier "cache-folder: qt-6.8.2-210a43300011" "qt-version: 6.8.2" "suite: trixie" \
  "recipe-hash: bc9f4efb262bcdff" "module-steps: 944a4c59ef0688fc"
archive no-manifest
archive tampered "cache-folder: qt-6.8.2-$key" "qt-version: 6.8.2" "suite: trixie" \
  "recipe-hash: $recipe" "module-steps: $steps"
echo "something else" >>"$work/tampered.tar.zst"

# script | archive | exit code | what stderr says ("-" for nothing)
while IFS='|' read -r which name want said; do
  [ -n "$which" ] || continue
  run=$script
  [ "$which" = this ] || run=$work/$which/scripts/windows-qt
  got=0
  "$run" --check "$work/$name.tar.zst" 2>"$work/stderr" || got=$?
  what="$which script, archive $name"
  [ "$got" = "$want" ] || fail "$what: exit $got, not $want; it said: $(cat "$work/stderr")"
  if [ "$said" = - ]; then
    [ ! -s "$work/stderr" ] || fail "$what: said $(cat "$work/stderr")"
  else
    grep -q -- "$said" "$work/stderr" || fail "$what: did not say \"$said\"; it said: $(cat "$work/stderr")"
    [ "$(wc -l <"$work/stderr")" = 1 ] || fail "$what: said more than one line: $(cat "$work/stderr")"
  fi
done <<'EOF'
this|own|0|-
root-changed|own|0|but its steps that build qtbase, qtdeclarative and QCoro are: taking it
module-changed|own|3|was built by another recipe: .*; a new archive is needed
this|earlier|0|but its steps that build qtbase, qtdeclarative and QCoro are: taking it
module-changed|earlier|3|was built by another recipe: .*; a new archive is needed
this|unnamed-steps|3|(not known here, recipe 0000000000000000).*a new archive is needed
this|other-qt|3|Qt 6.9.0 on trixie, this script's is Qt 6.8.2 on trixie; a new archive is needed
this|no-manifest|1|holds no manifest
this|tampered|1|checksum mismatch
EOF

# --from decides before any stage: nothing is made for an archive it leaves.
"$work/module-changed/scripts/windows-qt" --from "$work/own.tar.zst" 2>/dev/null
[ "$?" = 3 ] || fail "--from leaves an archive of other module steps with exit 3"
[ ! -e "$TARVOLO_WINDOWS_QT_CACHE" ] || fail "--from made $(ls "$TARVOLO_WINDOWS_QT_CACHE") for an archive it left"

# The complete cache of the earlier recipe that builds the same modules is
# this script's while its own is absent, and no longer once the module
# steps change.
export TARVOLO_WINDOWS_QT_CACHE=$work/earlier-cache
mkdir -p "$TARVOLO_WINDOWS_QT_CACHE/qt-6.8.2-210a43300011/stamps"
touch "$TARVOLO_WINDOWS_QT_CACHE/qt-6.8.2-210a43300011/stamps/qcoro"
[ "$("$script" --print)" = "$TARVOLO_WINDOWS_QT_CACHE/qt-6.8.2-210a43300011" ] ||
  fail "the earlier recipe's complete cache is not taken"
! "$work/module-changed/scripts/windows-qt" --print >/dev/null ||
  fail "the earlier recipe's cache is taken by a script whose module steps changed"

[ "$failed" = 0 ] && echo "ok: windows-qt's choice of prefix archives"
exit "$failed"
