#!/usr/bin/python3
"""Serial DNS latency: one query in flight at a time, exact percentiles.

    dns_prober.py SERVER COUNT NAME [NAME ...]

Prints one line: "median_us p90_us p99_us lost"."""
import socket
import struct
import sys
import time


def query(qid, name):
    labels = b"".join(bytes([len(l)]) + l.encode() for l in name.split(".") if l) + b"\0"
    return struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + labels + struct.pack(">HH", 1, 1)


def main():
    server, count, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    messages = [query(i & 0xFFFF, names[i % len(names)]) for i in range(count)]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.connect((server, 53))
    s.settimeout(1.0)
    samples, lost = [], 0
    clock = time.perf_counter_ns
    for message in messages[:200]:  # warm-up, not counted
        s.send(message)
        try:
            s.recv(4096)
        except socket.timeout:
            pass
    for message in messages:
        started = clock()
        s.send(message)
        try:
            while s.recv(4096)[:2] != message[:2]:
                pass
        except socket.timeout:
            lost += 1
            continue
        samples.append(clock() - started)
    samples.sort()
    pick = lambda q: samples[min(len(samples) - 1, int(q * len(samples)))] / 1000.0
    print("%.1f %.1f %.1f %d" % (pick(0.5), pick(0.9), pick(0.99), lost))


main()
