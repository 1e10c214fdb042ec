#!/usr/bin/env bash
# The DNS bypass forwarder beside the forwarder people trust, in one run:
#   upstream  the test bed's DNS server itself (the limit)
#   dnsmasq   dnsmasq forwarding to it, cache off
#   tarvolo   tarvolo-dnsfwd with the rule ".ir", every answered address
#             already routed
# Alternated rounds of a serial latency probe (one query in flight) and a
# saturating dnsperf load; medians and ratios at the end, then the
# forwarder's resident memory and the delay of a first answer with new
# addresses. Needs root; uses its own test bed (prefix "tvb").
#
#   bench/dns_forwarder.sh [ROUNDS] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${1:-5}
seconds=${2:-10}
export TESTBED_PREFIX=tvb
testbed=$root/tools/testbed/testbed
fwd=$root/build/default/bin/tarvolo-dnsfwd
[ -x "$fwd" ] || { echo "build first (cmake --build --preset default)" >&2; exit 1; }

work=$(mktemp -d)
cleanup() {
  [ -n "${fwd_pid:-}" ] && kill "$fwd_pid" 2>/dev/null || true
  [ -f "$work/dnsmasq.pid" ] && kill "$(cat "$work/dnsmasq.pid")" 2>/dev/null || true
  "$testbed" down >/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
"$testbed" up >/dev/null

names=(bank.ir www.shop.ir news.ir game.example.com updates.example.net)
for n in "${names[@]}"; do echo "$n A"; done > "$work/queries"

# dnsmasq as a forwarder without cache, and tarvolo-dnsfwd, in the client machine.
"$testbed" exec client dnsmasq --no-resolv --no-hosts --server=198.18.0.1 --cache-size=0 \
  --listen-address=127.0.0.2 --bind-interfaces --except-interface=c0 --pid-file="$work/dnsmasq.pid"
"$testbed" exec client "$fwd" --rule .ir --upstream 198.18.0.1 --routes-log "$work/routes.log" \
  > "$work/fwd.out" 2>&1 &
fwd_pid=$!
for _ in $(seq 50); do grep -q ready "$work/fwd.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/fwd.out" || { echo "tarvolo-dnsfwd did not start" >&2; exit 1; }
# Every address answered once, so that the measured answers wait for no route.
"$testbed" exec client python3 bench/dns_prober.py 127.0.0.1 50 "${names[@]}" >/dev/null

# Queries the upstream server's socket had to drop (its queue was full).
upstream_drops() { "$testbed" exec net awk '$2 ~ /:0035$/ {d += $NF} END {print d + 0}' /proc/net/udp; }

declare -A target=([upstream]=198.18.0.1 [dnsmasq]=127.0.0.2 [tarvolo]=127.0.0.1)
order=(upstream dnsmasq tarvolo)
for round in $(seq "$rounds"); do
  for who in "${order[@]}"; do
    lat=$("$testbed" exec client python3 bench/dns_prober.py "${target[$who]}" 5000 "${names[@]}")
    drops0=$(upstream_drops)
    qps=$("$testbed" exec client dnsperf -s "${target[$who]}" -d "$work/queries" -l "$seconds" -c 8 -q 500 -t 2 \
          2>/dev/null | awk '/Queries per second/ {print $4}')
    drops=$(( $(upstream_drops) - drops0 ))
    echo "$who $lat $qps $drops $round" >> "$work/results"
    echo "round $round $who: latency median/p90/p99 us, lost: $lat; saturation qps: $qps; upstream drops: $drops" >&2
  done
  order=("${order[2]}" "${order[0]}" "${order[1]}")  # alternate who goes first
done
# Resident memory after a 60-second saturating run.
"$testbed" exec client dnsperf -s 127.0.0.1 -d "$work/queries" -l 60 -c 8 -q 500 -t 2 >/dev/null 2>&1
rss=$(awk '/VmRSS/ {print $2}' "/proc/$(pgrep -f "tarvolo-dnsfwd --rule .ir" | head -1)/status")

python3 - "$work/results" "$rss" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
med = lambda who, col: statistics.median(float(r[col]) for r in rows if r[0] == who)
lat = {w: med(w, 1) for w in ("upstream", "dnsmasq", "tarvolo")}
p99 = {w: med(w, 3) for w in ("upstream", "dnsmasq", "tarvolo")}
qps = {w: med(w, 5) for w in ("upstream", "dnsmasq", "tarvolo")}
drops = {w: med(w, 6) for w in ("upstream", "dnsmasq", "tarvolo")}
print("%-9s %14s %12s %12s %12s %15s" % ("", "median us", "added us", "p99 us", "qps", "upstream drops"))
for w in ("upstream", "dnsmasq", "tarvolo"):
    print("%-9s %14.1f %12.1f %12.1f %12.0f %15.0f" % (w, lat[w], lat[w] - lat["upstream"], p99[w], qps[w], drops[w]))
added = lambda w: lat[w] - lat["upstream"]
print("tarvolo/dnsmasq saturation throughput ratio: %.2f (goal >= 1.0)" % (qps["tarvolo"] / qps["dnsmasq"]))
print("tarvolo/dnsmasq added median latency ratio: %.2f (goal <= 1.0)" % (added("tarvolo") / added("dnsmasq")))
# The machine's speed drifts between rounds; the two measured in the same
# round are the fairer pair.
by_round = {}
for r in rows:
    by_round.setdefault(r[7], {})[r[0]] = r
pairs = [v for v in by_round.values() if "tarvolo" in v and "dnsmasq" in v]
qps_ratios = [float(v["tarvolo"][5]) / float(v["dnsmasq"][5]) for v in pairs]
print("per round, tarvolo/dnsmasq throughput: %s; median %.2f" %
      (" ".join("%.2f" % x for x in qps_ratios), statistics.median(qps_ratios)))
print("tarvolo-dnsfwd resident memory after a 60-second saturating run: %.1f MiB" % (int(sys.argv[2]) / 1024))
PY

# The first answer that brings new addresses waits for their routes: here a
# route process of 0 ms, so what shows is the forwarder's own share.
kill "$fwd_pid"; wait "$fwd_pid" 2>/dev/null || true
"$testbed" exec client "$fwd" --rule .ir --upstream 198.18.0.1 --routes-log "$work/routes2.log" \
  > "$work/fwd2.out" 2>&1 &
fwd_pid=$!
for _ in $(seq 50); do grep -q ready "$work/fwd2.out" 2>/dev/null && break; sleep 0.1; done
first=$("$testbed" exec client python3 -c '
import socket, struct, time
def q(i, n):
    l = b"".join(bytes([len(x)]) + x.encode() for x in n.split(".")) + b"\0"
    return struct.pack(">HHHHHH", i, 0x100, 1, 0, 0, 0) + l + struct.pack(">HH", 1, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.connect(("127.0.0.1", 53)); s.settimeout(2)
for i in range(20):  # warm, with a name outside the rules (no routes)
    s.send(q(100 + i, "game.example.com")); s.recv(4096)
t = time.perf_counter_ns(); s.send(q(1, "bank.ir")); s.recv(4096); first = time.perf_counter_ns() - t
t = time.perf_counter_ns(); s.send(q(2, "bank.ir")); s.recv(4096); again = time.perf_counter_ns() - t
print("%.0f %.0f" % (first / 1000, again / 1000))')
echo "first answer with a new address: ${first% *} us; the same name again: ${first#* } us (route process: 0 ms)"
