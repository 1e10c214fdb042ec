#!/usr/bin/env bash
# The client's own figures (bench/client.py): start-up beside a bare Qt
# Quick window, connect beside its prescribed waits, idle CPU and memory,
# and the cost of a new bypass name. Needs root; uses its own test bed
# (prefix "tvc", or $TESTBED_PREFIX to run two side by side), removed again
# at the end.
#
#   bench/client.sh [bench/client.py's options]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export TESTBED_PREFIX=${TESTBED_PREFIX:-tvc}
testbed=$root/tools/testbed/testbed
bin=${TARVOLO_BIN:-$root/build/default/bin}
for program in Tarvolo bare-window tarvolo-devpanel; do
  [ -x "$bin/$program" ] || { echo "build first (cmake --build --preset default)" >&2; exit 1; }
done
trap '"$testbed" down >/dev/null' EXIT
"$testbed" up >/dev/null
"$testbed" exec client env PATH="$bin/winsim:$PATH" TARVOLO_DEVPANEL="$bin/tarvolo-devpanel" \
  python3 "$root/bench/client.py" "$@"
