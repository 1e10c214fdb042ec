#!/usr/bin/env bash
# What a tunnel start and stop cost beyond the product's own waits: child
# processes and wall time, median of RUNS runs, with the Windows stand-ins
# and a WireGuard server in the test bed. Needs root; uses its own test bed
# (prefix "tvk"). With ROUTES, each stop follows a run with that many
# dynamic routes (see tunnel_cost.cpp).
#
#   bench/tunnel_cost.sh [RUNS [ROUTES]]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export TESTBED_PREFIX=tvk
testbed=$root/tools/testbed/testbed
bin=${TARVOLO_BIN:-$root/build/default/bin}
[ -x "$bin/tunnel-cost" ] || { echo "build first (cmake --build --preset default)" >&2; exit 1; }
trap '"$testbed" down >/dev/null' EXIT
"$testbed" up >/dev/null
"$testbed" exec client env PATH="$bin/winsim:$PATH" "$bin/tunnel-cost" "$testbed" "${1:-7}" ${2:+"$2"}
