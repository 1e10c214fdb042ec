#!/usr/bin/env bash
# The Windows program under wine beside the Linux build on the same
# stand-ins, with Windows time (bench/windows_tunnel.py): connect, reconnect
# at once, server switch and close, round by round in one run. Needs root,
# the Linux build, the Windows test build (scripts/windows-program test) and
# the relay (cmake --build --preset windows); uses its own test bed (prefix
# "twb", or $TESTBED_PREFIX), removed again at the end.
#
#   bench/windows_tunnel.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export TESTBED_PREFIX=${TESTBED_PREFIX:-twb}
testbed=$root/tools/testbed/testbed
bin=${TARVOLO_BIN:-$root/build/default/bin}
stage=$root/build/windows-test/stage
relay=$root/build/windows/tools/winrelay/winsim-relay.exe
for file in "$bin/Tarvolo" "$bin/tarvolo-devpanel" "$stage/Tarvolo.exe" "$relay"; do
  [ -e "$file" ] || { echo "windows_tunnel: $file is missing; build first" >&2; exit 1; }
done
state=$(mktemp -d /tmp/tarvolo-bench-winsim.XXXXXX)
chmod 700 "$state"
trap '"$testbed" down >/dev/null; rm -rf "$state"' EXIT
"$testbed" up >/dev/null
# One machine for both builds: the Linux build's stand-ins and the relay's
# share the state folder, and both take Windows time.
export WINSIM_STATE=$state WINSIM_COSTS=windows TARVOLO_DEVPANEL=$bin/tarvolo-devpanel
export TARVOLO_BIN=$bin PATH=$bin/winsim:$PATH
"$root/tools/wine-run" --client-machine --relay "$relay" --around \
  python3 "$root/bench/windows_tunnel.py" "$stage" "$@"
