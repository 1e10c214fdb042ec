#!/usr/bin/env bash
# The Windows program's journey on real tunnels (tunnel_journey.py) in a
# test bed of its own, brought up here and taken down at the end whatever
# happens: the program, its wine server and the relay's server run inside
# the client machine, the panel and the WireGuard servers in the server
# machine, with the stand-ins as slow as Windows.
#
#   tunnel_journey_test.sh TESTBED_PREFIX RELAY.exe STAGE DEVPANEL PICTURES
#
# Needs root (network namespaces); exits 77 (skipped) without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -eq 5 ] || { echo "usage: $0 TESTBED_PREFIX RELAY.exe STAGE DEVPANEL PICTURES" >&2; exit 2; }
export TESTBED_PREFIX=$1
relay=$2 stage=$3 devpanel=$4 pictures=$5
if [ "$(id -u)" != 0 ]; then
  echo "tunnel journey: needs root for the test bed's network namespaces; skipped"
  exit 77
fi
testbed=$root/tools/testbed/testbed
state=$(mktemp -d /tmp/tarvolo-wine-winsim.XXXXXX)
end() {
  "$testbed" down >/dev/null || echo "tunnel journey: the test bed did not come down" >&2
  rm -rf "$state"
}
trap end EXIT
# A test bed left by a run that was killed goes first (in journey()): the
# journey begins on a clean machine.
mkdir -p "$pictures"
chmod 700 "$state"
export WINSIM_STATE=$state WINSIM_COSTS=windows TARVOLO_DEVPANEL=$devpanel
export PATH=$root/tools/winsim:$PATH
journey() {
  "$testbed" down >/dev/null
  "$testbed" up || return 1
  rm -rf "${state:?}"/* && chmod 700 "$state"
  "$root/tools/wine-run" --client-machine --relay "$relay" --around \
    python3 -W error::ResourceWarning "$here/tunnel_journey.py" "$stage" "$pictures"
}
# A journey that wine itself ended (its thread pool's assertion, exit code
# 75 from the journey) runs again, on a clean machine, at most twice more;
# any other failure fails the test at once. Ended by wine every time, the
# journey has shown nothing of the program's own: the test is skipped
# (77), saying so, rather than failed for wine's fault.
status=0
journey || status=$?
for again in 1 2; do
  [ "$status" = 75 ] || break
  echo "tunnel journey: wine ended the program by its own fault; again ($again of 2)"
  status=0
  journey || status=$?
done
if [ "$status" = 75 ]; then
  echo "tunnel journey: SKIPPED: wine ended the program by its own fault three times"
  exit 77
fi
exit "$status"
