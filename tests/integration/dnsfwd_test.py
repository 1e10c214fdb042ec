#!/usr/bin/python3
"""tarvolo-dnsfwd as a black box in the test bed's client machine, with the
test bed's DNS server (198.18.0.1) upstream: answers relayed, one routes-log
line per batch of new addresses, names matched by rule, a taken port, a
clean stop, and a flood of bad input that leaves it serving."""
import os
import random
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

DNSFWD = os.environ["DNSFWD"]


def query(name, qtype=1, qid=None):
    qid = random.randrange(65536) if qid is None else qid
    labels = b"".join(bytes([len(l)]) + l.encode() for l in name.split(".") if l) + b"\0"
    return struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + labels + struct.pack(">HH", qtype, 1)


def ask_udp(message, timeout=3.0):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        s.sendto(message, ("127.0.0.1", 53))
        return s.recvfrom(4096)[0]


def answer_addresses(answer):
    """The A record addresses of a simple answer (records after one question)."""
    ancount = struct.unpack(">H", answer[6:8])[0]
    pos = 12
    while answer[pos] != 0:
        pos += answer[pos] + 1
    pos += 5
    found = []
    for _ in range(ancount):
        pos += 2 if answer[pos] >= 192 else 0
        rtype, _, _, rdlen = struct.unpack(">HHIH", answer[pos:pos + 10])
        if rtype == 1 and rdlen == 4:
            found.append(socket.inet_ntoa(answer[pos + 10:pos + 14]))
        pos += 10 + rdlen
    return found


class Forwarder:
    def __init__(self, *extra):
        self.log = tempfile.NamedTemporaryFile(delete=False)
        self.log.close()
        self.process = subprocess.Popen([DNSFWD, "--rule", ".ir", "--rule", "*.example.net",
                                         "--upstream", "198.18.0.1", "--routes-log", self.log.name] + list(extra),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip()

    def lines(self):
        with open(self.log.name) as f:
            return f.read().splitlines()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        code = self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        os.unlink(self.log.name)
        return code


class DnsFwd(unittest.TestCase):
    def setUp(self):
        self.fwd = Forwarder("--route-delay-ms", "300")
        self.assertEqual(self.fwd.ready, "ready")

    def tearDown(self):
        self.assertEqual(self.fwd.stop(), 0)

    def test_answers_are_relayed_after_their_routes(self):
        started = time.monotonic()
        sent = query("bank.ir", qid=0x1234)
        answer = ask_udp(sent)
        first = time.monotonic() - started
        self.assertEqual(answer[:2], sent[:2])
        self.assertEqual(answer_addresses(answer), ["198.18.10.1"])
        self.assertEqual(self.fwd.lines(), ["198.18.10.1/32"])
        self.assertGreaterEqual(first, 0.3)  # the route came first

        started = time.monotonic()
        ask_udp(query("BANK.IR."))
        self.assertLess(time.monotonic() - started, 0.3)  # known: no wait, no line
        self.assertEqual(self.fwd.lines(), ["198.18.10.1/32"])

        aaaa = ask_udp(query("www.shop.ir", qtype=28))
        self.assertGreater(len(aaaa), 12)
        self.assertEqual(self.fwd.lines(), ["198.18.10.1/32", "fd00:10::2/128"])

        self.assertEqual(answer_addresses(ask_udp(query("game.example.com"))), ["198.18.20.1"])
        self.assertEqual(answer_addresses(ask_udp(query("updates.example.net"))), ["198.18.20.2"])
        self.assertEqual(self.fwd.lines(), ["198.18.10.1/32", "fd00:10::2/128", "198.18.20.2/32"])

    def test_tcp(self):
        with socket.create_connection(("127.0.0.1", 53), timeout=5) as s:
            message = query("news.ir")
            s.sendall(struct.pack(">H", len(message)))
            time.sleep(0.05)
            s.sendall(message)
            length = struct.unpack(">H", s.recv(2))[0]
            data = b""
            while len(data) < length:
                data += s.recv(length - len(data))
            self.assertEqual(answer_addresses(data), ["198.18.10.3"])

    def test_a_second_forwarder_cannot_take_the_port(self):
        second = Forwarder()
        self.assertEqual(second.ready, "")
        self.assertEqual(second.process.wait(timeout=10), 1)
        self.assertTrue(second.process.stderr.read().strip())
        second.stop()
        self.assertTrue(answer_addresses(ask_udp(query("news.ir"))))  # the first still serves

    def test_a_flood_of_bad_input_leaves_it_serving(self):
        rng = random.Random(7)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            for i in range(3000):
                junk = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 64)))
                if i % 3 == 0:
                    junk = query("x" * rng.randrange(1, 60) + ".ir")[:rng.randrange(1, 30)]
                s.sendto(junk, ("127.0.0.1", 53))
        half_open = []
        for _ in range(40):
            c = socket.create_connection(("127.0.0.1", 53), timeout=5)
            c.sendall(b"\x00")  # half a length, then nothing
            half_open.append(c)
        try:
            # The flood fills the socket's queue and the system drops what does
            # not fit, so a query may be lost: ask as a stub resolver does,
            # again after a second without an answer.
            answer = None
            for _ in range(5):
                try:
                    answer = ask_udp(query("news.ir"), timeout=1)
                    break
                except TimeoutError:
                    pass
            self.assertIsNotNone(answer, "no answer to five queries after the flood")
            self.assertEqual(answer_addresses(answer), ["198.18.10.3"])
        finally:
            for c in half_open:
                c.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
