#!/usr/bin/python3
"""A harmless stand-in for the relay's tests under wine (relay_test.cpp),
run by the relay's server as the tool relay-echo.exe:
  relay-echo.exe args ARGUMENT...  each argument's UTF-8 in hexadecimal, one a line
  relay-echo.exe lines             each line of standard input as it comes
                                   ("echo: LINE"), then "end of input"
  relay-echo.exe exit N            "leaving with N" on standard error, exit code N"""
import sys

mode, rest = sys.argv[1], sys.argv[2:]
if mode == "args":
    for argument in rest:
        print("arg " + argument.encode("utf-8", "surrogateescape").hex(), flush=True)
    print("arguments: %d" % len(rest), flush=True)
elif mode == "lines":
    for line in sys.stdin.buffer:
        sys.stdout.buffer.write(b"echo: " + line.rstrip(b"\r\n") + b"\n")
        sys.stdout.flush()
    print("end of input", flush=True)
elif mode == "exit":
    print("leaving with " + rest[0], file=sys.stderr, flush=True)
    sys.exit(int(rest[0]))
else:
    sys.exit("relay-echo: unknown mode %s" % mode)
