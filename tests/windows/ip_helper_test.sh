#!/usr/bin/env bash
# The IP Helper reader under wine, against the machine's own tables: wine
# answers from the Linux route table, so the IPv4 default route the Win32
# piece reads must be the one `ip route` shows (gateway and interface).
#
#   tools/wine-run --around tests/windows/ip_helper_test.sh win32_units_tests.exe
set -uo pipefail
[ -n "${WINE:-}" ] || { echo "run it through tools/wine-run --around" >&2; exit 2; }
route=$(ip -4 route show default table main 2>/dev/null | head -1)
if [ -n "$route" ]; then
  gateway=$(sed -n 's/.* via \([^ ]*\).*/\1/p' <<<"$route")
  device=$(sed -n 's/.* dev \([^ ]*\).*/\1/p' <<<"$route")
  index=$(cat "/sys/class/net/$device/ifindex" 2>/dev/null)
  export TARVOLO_HOST_DEFAULT_ROUTE="$gateway|$index"
else
  export TARVOLO_HOST_DEFAULT_ROUTE=none
fi
exec "$WINE" "$1" --gtest_filter='IpHelperNetwork.*' --gtest_color=no
