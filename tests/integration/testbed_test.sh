#!/usr/bin/env bash
# The test bed comes up twice without harm and goes down without a trace.
set -euo pipefail
export TESTBED_PREFIX=tvq
testbed=$(dirname "$0")/../../tools/testbed/testbed
fail() { echo "FAIL: $*" >&2; "$testbed" down >/dev/null 2>&1 || true; exit 1; }

"$testbed" up >/dev/null
"$testbed" up >/dev/null
"$testbed" exec client getent hosts bank.ir | grep -q '^fd00:10::1 ' || fail "no AAAA answer for bank.ir"
"$testbed" exec client getent ahostsv4 news.ir | grep -q '^198.18.10.3 ' || fail "no A answer for news.ir"
"$testbed" exec client ping -c1 -W2 198.18.20.1 >/dev/null || fail "the internet is not reachable"
"$testbed" wg-server up tvq1 51999 198.19.99.1/24 >/dev/null

"$testbed" down >/dev/null
ip netns list | grep -q '^tvq-' && fail "namespaces left: $(ip netns list | grep '^tvq-')"
[ ! -e /run/tarvolo-testbed/tvq ] || fail "run folder left"
ls /etc/netns 2>/dev/null | grep -q '^tvq-' && fail "resolver files left"
for name in dnsmasq wireguard-go; do
  for pid in $(pgrep -x "$name" || true); do
    if grep -q "tvq" "/proc/$pid/cmdline" 2>/dev/null; then fail "$name left running ($pid)"; fi
  done
done
echo "PASS: the test bed comes up twice and goes down without a trace"
