#!/usr/bin/env bash
# How long traffic takes to flow again after what a laptop lives through,
# measured in one run of the sleep journeys (tests/e2e/sleep_test.py): for
# a sleep of 20 s and one of 200 s with the adapter down, a Wi-Fi blip of
# 5 s and a server silent for 40 s, the seconds from the network's return
# (the adapter back up, the server's link restored) to game traffic
# through the tunnel and to the bypass name's traffic outside it. Needs
# root and a build; uses its own test bed (prefix "tvz").
#
#   bench/sleep_recovery.sh [fast|windows]   (default: windows, the stand-ins
#                                             as slow as Windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export TESTBED_PREFIX=tvz
testbed=$root/tools/testbed/testbed
bin=${TARVOLO_BIN:-$root/build/default/bin}
[ -x "$bin/Tarvolo" ] || { echo "build first (cmake --build --preset default)" >&2; exit 1; }
profile=${1:-windows}
costs=()
[ "$profile" = windows ] && costs=(WINSIM_COSTS=windows)
figures=$(mktemp)
trap '"$testbed" down >/dev/null; rm -f "$figures"' EXIT
"$testbed" up >/dev/null
"$testbed" exec client env PATH="$bin/winsim:$PATH" "${costs[@]}" SLEEP_LONG=1 \
  SLEEP_MEASURE="$figures" TARVOLO_PROGRAM="$bin/Tarvolo" \
  TARVOLO_DEVPANEL="$bin/tarvolo-devpanel" python3 "$root/tests/e2e/sleep_test.py" >&2
echo "profile: $profile ($(date -u +%Y-%m-%d), $(nproc) cores)"
printf '%-22s %12s %12s\n' journey "inside (s)" "outside (s)"
python3 -c '
import json, sys
for line in open(sys.argv[1]):
    f = json.loads(line)
    print("%-22s %12.2f %12.2f" % (f["journey"], f["inside_s"], f["outside_s"]))
' "$figures"
