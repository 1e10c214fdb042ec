#!/usr/bin/env bash
# The first frame of the Windows program under wine, beside a bare Qt Quick
# window built by the same Qt: each started RUNS times in one warm wine
# prefix; prints each run and the median, in ms from the start of wine's
# launcher to the first frame swapped.
#
#   tools/wine-run --around bench/windows_first_frame.sh build/windows-test/stage [RUNS]
set -uo pipefail
[ -n "${WINE:-}" ] || { echo "run it through tools/wine-run --around" >&2; exit 2; }
stage=$1
runs=${2:-5}
font=$(realpath "$(ls "$(dirname "$0")"/../third_party/vazirmatn/*/Vazirmatn-Regular.ttf | head -n1)")
font="Z:${font//\//\\}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Qt Quick draws with its software renderer: tools/wine-run chooses it in
# the prefix (wine hands no QT_* variable on).

# one PROGRAM [ARGUMENT...]: starts it, waits for its end, prints the ms to its mark
one() {
  rm -f "$work/mark"
  local t0
  t0=$(date +%s%N)
  TARVOLO_FIRST_FRAME_MARK="Z:${work//\//\\}\\mark" timeout 60 "$WINE" "$@" >/dev/null 2>&1
  [ -s "$work/mark" ] || { echo "none"; return; }
  echo $(( ($(tr -d '\r\n' <"$work/mark") - t0) / 1000000 ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR ? a[int((NR + 1) / 2)] : "none") }'; }

# The prefix's first start of a Qt program is not measured.
one "$stage/bare-window.exe" "$font" >/dev/null
for name in bare-window Tarvolo; do
  : >"$work/$name.times"
  for _ in $(seq 1 "$runs"); do
    if [ "$name" = Tarvolo ]; then
      t=$(TARVOLO_SCREENSHOT="Z:${work//\//\\}\\shot.png" TARVOLO_CLOSE_AFTER_SCREENSHOT=1 \
          one "$stage/Tarvolo.exe")
    else
      t=$(one "$stage/bare-window.exe" "$font")
    fi
    echo "$t" >>"$work/$name.times"
  done
  echo "$name: first frame $(median <"$work/$name.times") ms (median of $runs: $(tr '\n' ' ' <"$work/$name.times"))"
done
