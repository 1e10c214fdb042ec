#!/usr/bin/env bash
# The test bed comes up twice without harm and goes down without a trace.
set -euo pipefail
export TESTBED_PREFIX=${TESTBED_PREFIX:-tvq}
testbed=$(dirname "$0")/../../tools/testbed/testbed
fail() { echo "FAIL: $*" >&2; "$testbed" down >/dev/null 2>&1 || true; exit 1; }

"$testbed" up >/dev/null
"$testbed" up >/dev/null
"$testbed" exec client getent hosts bank.ir | grep -q '^fd00:10::1 ' || fail "no AAAA answer for bank.ir"
"$testbed" exec client getent ahostsv4 news.ir | grep -q '^198.18.10.3 ' || fail "no A answer for news.ir"
"$testbed" exec client ping -c1 -W2 198.18.20.1 >/dev/null || fail "the internet is not reachable"
"$testbed" wg-server up lifewg 51999 198.19.99.1/24 >/dev/null

# Each process by its number and start time: a number the kernel gives to
# another process after the test bed's has ended is not the test bed's.
identify() { local stat; stat=$(cat "/proc/$1/stat" 2>/dev/null) && printf '%s:%s\n' "$1" "$(printf '%s' "${stat##*) }" | cut -d' ' -f20)"; }
ids=$(for m in client net server; do for pid in $(ip netns pids "$TESTBED_PREFIX-$m"); do identify "$pid" || true; done; done)
[ -n "$ids" ] || fail "the test bed runs no process (dnsmasq, wireguard-go)"
"$testbed" down >/dev/null
ip netns list | grep -q "^$TESTBED_PREFIX-" && fail "namespaces left"
[ ! -e "/run/tarvolo-testbed/$TESTBED_PREFIX" ] || fail "run folder left"
ls /etc/netns 2>/dev/null | grep -q "^$TESTBED_PREFIX-" && fail "resolver files left"
# The test bed's down waits until its processes have ended.
for id in $ids; do
  pid=${id%%:*}
  if [ "$(identify "$pid")" = "$id" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
    fail "process $pid ($(cat /proc/$pid/comm 2>/dev/null), $(grep '^State:' /proc/$pid/status 2>/dev/null), waiting in $(cat /proc/$pid/wchan 2>/dev/null)) left running"
  fi
done
echo "PASS: the test bed comes up twice and goes down without a trace"
