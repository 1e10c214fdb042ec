"""The Windows program with its window driver, under wine, on real tunnels:
everything runs inside the test bed's client machine (tools/wine-run
--client-machine --relay), so the program's own Windows code (its child
processes and pipes, the Winsock DNS forwarder on 127.0.0.1:53, ICMP
through IP Helper, the admin folder) works the client machine's network,
and the tools it starts are the relay in front of the Linux stand-ins,
which bring up real WireGuard tunnels to the development panel's two
servers in the server machine.

The journey: sign-up, trial, connect with a real handshake; a name under
".ir" looked up by the machine's resolver, answered by the program's
forwarder and left over the physical network on its own route, while game
traffic goes through the tunnel; the quality readout from real echoes; a
support report; disconnect, connect again at once, the other server, the
close and nothing left behind; then the program killed while connected,
whose next start takes the tunnel back and mends an outside stop.

    tools/wine-run --client-machine --relay RELAY.exe --around \
        python3 tests/windows/tunnel_journey.py STAGE PICTURES

STAGE: the installed test build; PICTURES: where the pictures go. The
development panel is TARVOLO_DEVPANEL; WINSIM_STATE is the stand-ins'
state folder the relay's server was started with; the stand-ins are on
PATH (for the outside stop and the clean-up). TARVOLO_JOURNEY_WINEDEBUG
chooses the program's WINEDEBUG (wine's errors alone unless set);
TARVOLO_KEEP_JOURNEY keeps the journey's folder (the program's log)."""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
from e2e_support import RECOVERY_BEGINS_WITHIN, AddressEcho, ServerSide, end_journey, \
    left_behind, look_up, machine_snapshot, routes_to, run, seen_from, take_trial, testbed, \
    tunnel_handshake_age, wait_until  # noqa: E402
from program_journey import WineProgram, trust_in_wine_store, windows_path  # noqa: E402
from report_test import SECTIONS, forms  # noqa: E402

PREFIX = os.environ["WINEPREFIX"]
PANEL_PORT = 8481
MOBILE = "09120000981"
PIN = "1234"
PHYSICAL_ADDRESS = "198.18.0.2"
PHYSICAL_ROUTE = "198.18.0.1@c0"  # through the physical gateway
GAME_HOST = "198.18.20.1"
BANK = "198.18.10.1"
# The shaped link's delay: the readout's ping can only come from echoes
# that crossed it.
LINK_DELAY_MS = 40
# What the program promises, with the headroom wine and a busy machine need:
# each tool call under wine costs a Windows process start (about 75 ms) and
# the relay on top of the Windows profile's own costs.
CONNECT_WITHIN = 180
DISCONNECT_WITHIN = 120
START_WITHIN = 120
READOUT_WITHIN = 60


class TunnelProgram(WineProgram):
    """The Windows build under wine, its machine's state the stand-ins' state
    folder the relay's server uses, and its snapshot taken before its first
    start, as the Linux journeys take it."""

    def __init__(self, stage, panel, home, shots):
        super().__init__(stage, panel, home, shots)
        self.folders["winsim"] = os.environ["WINSIM_STATE"]

    def start(self, extra_env=None):
        if self.process and self.process.poll() is None:
            self.kill()  # a failed step left it running: it holds the driver's port
        if self.before is None:
            rules = os.path.join(self.folders["winsim"], "nrpt.json")
            if not os.path.exists(rules):  # Windows always has a resolver policy table
                with open(rules, "w") as f:
                    f.write("[]")
            self.before = machine_snapshot(self.folders["winsim"])
        # Wine's errors go to the program's log: an assertion of wine's own
        # then names its file and line there.
        extra = dict(extra_env or {})
        extra["WINEDEBUG"] = os.environ.get("TARVOLO_JOURNEY_WINEDEBUG", "-all,err+all")
        super().start(extra)

    def admin_folder(self):
        return os.path.join(PREFIX, "drive_c", "ProgramData", "Tarvolo")

    def diagnostic_log(self):
        for folder, _, names in os.walk(self.admin_folder()):
            if "bypass_diagnostic.log" in names:
                with open(os.path.join(folder, "bypass_diagnostic.log"), errors="replace") as f:
                    return f.read()
        return ""

    def pill(self):
        return self.text("statePill")

    def settled(self, pill):
        state = self.state()
        return state if self.pill() == pill and not state["busy"] else None


def set_prefix_environment(values):
    """Sets variables in the prefix's user environment, which wine hands on
    to its programs (it hands on no QT_* variable of the Linux one)."""
    for name, value in values.items():
        subprocess.run([os.environ["WINE"], "reg", "add", "HKCU\\Environment", "/v", name, "/d",
                        value, "/f"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=True)


def dns_answer(name, server=("127.0.0.1", 53)):
    """The IPv4 addresses a DNS server gives for NAME, asked directly over UDP."""
    query = b"\x4a\x21\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00" + b"".join(
        bytes([len(label)]) + label.encode() for label in name.split(".")) + b"\x00\x00\x01\x00\x01"
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(10)
        s.sendto(query, server)
        answer = s.recv(4096)
    if answer[:2] != query[:2]:
        return []
    count, at = int.from_bytes(answer[6:8], "big"), len(query)
    found = []
    for _ in range(count):
        at += 2 if answer[at] & 0xC0 == 0xC0 else answer.index(b"\x00", at) + 1 - at
        kind = int.from_bytes(answer[at:at + 2], "big")
        size = int.from_bytes(answer[at + 8:at + 10], "big")
        if kind == 1 and size == 4:
            found.append(socket.inet_ntoa(answer[at + 10:at + 14]))
        at += 10 + size
    return found


def port_53_owners():
    """The processes holding UDP 127.0.0.1:53 in this machine (ss -p)."""
    out = run("ss", "-H", "-u", "-l", "-n", "-p", "src", "127.0.0.1:53", check=False).stdout
    return sorted(set(re.findall(r'"([^"]+)",pid=', out)))


class Journey:
    def __init__(self, stage, pictures):
        self.pictures = pictures
        self.work = tempfile.mkdtemp(prefix="tarvolo-wine-tunnel.")
        os.makedirs(os.path.join(self.work, "panel"))
        testbed("link", "clear")
        self.server = ServerSide(PANEL_PORT, os.path.join(self.work, "panel"), shaped=True)
        self.echo = AddressEcho()
        self.program = TunnelProgram(stage, self.server, os.path.join(self.work, "program"),
                                     pictures)
        self.settings = self.program.use_panel()
        trust_in_wine_store(self.server.ca, self.work)
        # The program's log on its standard error, as on Linux: a program
        # with a window and no console otherwise writes it to the debugger.
        set_prefix_environment({"QT_FORCE_STDERR_LOGGING": "1"})
        self.failed = []

    def picture(self, name):
        self.program.screenshot(windows_path(os.path.join(self.pictures, "tunnel_%s.png" % name)))

    def step(self, what, check):
        try:
            check()
            print("ok: " + what, flush=True)
        except Exception as error:  # the journey stops at its first failure
            print("FAILED: %s: %s" % (what, error), flush=True)
            self.failed.append(what)
            raise

    def wait_settled(self, pill, seconds, what):
        p = self.program
        return wait_until(lambda: p.settled(pill), seconds, what, step=0.25,
                          seen=lambda: {k: p.state()[k] for k in (
                              "busy", "powerState", "statusTitle", "statusText")})

    # --- the steps --------------------------------------------------------------

    def sign_up_and_trial(self):
        p = self.program
        p.start()
        p.sign_up(MOBILE, PIN)
        if not take_trial(p):
            raise AssertionError("no subscription after the trial: %s" % p.state()["statusText"])
        if seen_from(GAME_HOST) != PHYSICAL_ADDRESS:
            raise AssertionError("the game host sees %r before any tunnel" % seen_from(GAME_HOST))
        self.picture("trial")

    def connect(self, picture=None):
        p = self.program
        p.click("powerButton")
        self.wait_settled("متصل", CONNECT_WITHIN, "the connect to end connected")
        if p.text("powerLabel") != "قطع اتصال":
            raise AssertionError("the power button says %r" % p.text("powerLabel"))
        wait_until(lambda: tunnel_handshake_age() is not None, 30, "a WireGuard handshake")
        if picture:
            self.picture(picture)

    def first_connect(self):
        self.connect("connected")
        seen = seen_from(GAME_HOST)
        if not seen.startswith("198.19.101."):
            raise AssertionError("the game host sees %r, not the tunnel's address" % seen)

    def bypass(self):
        p = self.program
        owners = port_53_owners()
        if not owners or not all(o.lower().startswith(("tarvolo", "wineserver")) for o in owners):
            raise AssertionError("127.0.0.1:53 is held by %r, not the program" % owners)
        print("  127.0.0.1:53 is held by %s" % ", ".join(owners), flush=True)
        # As any program of the machine asks: the system resolver, whose
        # resolver policy rules send names under ".ir" to the forwarder.
        if look_up("bank.ir") != BANK:
            raise AssertionError("bank.ir resolves to %r" % look_up("bank.ir"))
        wait_until(lambda: routes_to(BANK + "/32") == [PHYSICAL_ROUTE], 10,
                   "the direct route of bank.ir", seen=lambda: routes_to(BANK + "/32"))
        if seen_from(BANK) != PHYSICAL_ADDRESS:
            raise AssertionError("bank.ir sees %r" % seen_from(BANK))
        # The forwarder itself answers on loopback.
        if dns_answer("news.ir") != ["198.18.10.3"]:
            raise AssertionError("the forwarder answers news.ir with %r" % dns_answer("news.ir"))
        wait_until(lambda: routes_to("198.18.10.3/32") == [PHYSICAL_ROUTE], 10,
                   "the direct route of news.ir", seen=lambda: routes_to("198.18.10.3/32"))
        # A name outside the rules: answered, no direct route.
        if look_up("game.example.com") != GAME_HOST or routes_to(GAME_HOST + "/32"):
            raise AssertionError("game.example.com: %r, routes %r"
                                 % (look_up("game.example.com"), routes_to(GAME_HOST + "/32")))
        if not seen_from(GAME_HOST).startswith("198.19.101."):
            raise AssertionError("the game host sees %r" % seen_from(GAME_HOST))
        log = p.diagnostic_log()
        if "BYPASS_READY_V106" not in log or "ROUTE_OK 198.18.10.1/32" not in log:
            raise AssertionError("the diagnostic log does not tell of the bypass:\n" + log[-1500:])
        self.picture("bypass")

    def good_readout(self):
        """The readout's figures once it says the link is good."""
        p = self.program
        keys = ("linkCondition", "pingMs", "jitterMs", "lossPercent", "linkNoticeText")
        return wait_until(
            lambda: (lambda s: s if s["linkCondition"] == "Good" and s["pingMs"] else None)(
                {k: p.state()[k] for k in keys}),
            READOUT_WITHIN, "a good readout with a ping", seen=lambda: {k: p.state()[k] for k in keys})

    def readout(self):
        p = self.program
        figures = self.good_readout()
        print("  the readout: %r" % figures, flush=True)
        if figures["pingMs"] < LINK_DELAY_MS - 5:
            raise AssertionError("a ping of %r ms through a link of %d ms"
                                 % (figures["pingMs"], LINK_DELAY_MS))
        if figures["lossPercent"] != 0:
            raise AssertionError("losses on a clean link: %r" % figures)
        shown = p.text("pingFigureText").replace("\u200e", "")
        if shown != "%d ms" % p.state()["pingMs"]:
            raise AssertionError("the ping figure shows %r" % shown)
        if not p.item("linkReadout")["visible"]:
            raise AssertionError("the readout is not shown")
        self.picture("readout")

    def report(self):
        p = self.program
        before = len(p.send(cmd="revealed")["revealed"])
        p.click("reportLink")
        wait_until(lambda: len(p.send(cmd="revealed")["revealed"]) > before, 30,
                   "the report shown in the user's shell")
        shown = p.send(cmd="revealed")["revealed"][-1]
        local = os.path.join(PREFIX, "drive_c", *shown[3:].split("\\"))
        with open(local, encoding="utf-8") as f:
            text = f.read()
        self.picture("report")
        missing = [t for t in SECTIONS if "== %s ==" % t not in text]
        if missing:
            raise AssertionError("sections missing: %r" % missing)
        for pattern in (r"Phase: Connected", r"Tunnel service: 4\s+RUNNING",
                        r"Last handshake: \d+ s ago", r"connect: connected to \S+", r"Ping: "):
            if not re.search(pattern, text):
                raise AssertionError("the report lacks %r:\n%s" % (pattern, text[:3000]))
        tail = text.split("== Diagnostic log (tail) ==", 1)[1]
        if "BYPASS_READY_V106" not in tail or "ROUTE_OK" not in tail:
            raise AssertionError("the log's tail lacks the bypass's lines:\n" + tail[:2000])
        config = glob.glob(os.path.join(p.admin_folder(), "**", "Tarvolo.conf"), recursive=True)
        if len(config) != 1:
            raise AssertionError("the tunnel's configuration: %r" % config)
        with open(config[0]) as f:
            keys = re.findall(r"^\s*(?:PrivateKey|PublicKey|PresharedKey)\s*=\s*(\S+)", f.read(),
                              re.M)
        tokens = self.server.control("/__test/record?mobile=" + MOBILE).get("tokens", [])
        secrets = {form for value in tokens + keys + [MOBILE, MOBILE[1:], "+98" + MOBILE[1:], PIN]
                   for form in forms(value)}
        found = sorted(s for s in secrets if s in text)
        if found:
            raise AssertionError("secrets in the report: %r" % found)
        print("  the report: %s (%d bytes)" % (shown, len(text.encode())), flush=True)

    def disconnect(self, picture=None):
        p = self.program
        p.click("powerButton")
        self.wait_settled("آماده", DISCONNECT_WITHIN, "the disconnect")
        wait_until(lambda: not left_behind(p), 30, "the machine as before", seen=lambda: left_behind(p))
        if picture:
            self.picture(picture)

    def reconnect_at_once(self):
        self.disconnect("disconnected")
        self.connect("reconnected")
        if not seen_from(GAME_HOST).startswith("198.19.101."):
            raise AssertionError("the game host sees %r" % seen_from(GAME_HOST))

    def other_server(self):
        p = self.program
        self.disconnect()
        p.click("serverTab_ams")
        wait_until(lambda: p.state()["selectedServer"] == "ams", 10, "Amsterdam chosen",
                   seen=lambda: p.state()["selectedServer"])
        self.connect("other_server")
        seen = seen_from(GAME_HOST)
        if not seen.startswith("198.19.102."):
            raise AssertionError("through Amsterdam the game host sees %r" % seen)
        if look_up("www.shop.ir") != "198.18.10.2" or \
                routes_to("198.18.10.2/32") != [PHYSICAL_ROUTE]:
            raise AssertionError("www.shop.ir: %r, routes %r"
                                 % (look_up("www.shop.ir"), routes_to("198.18.10.2/32")))

    def close_clean(self):
        p = self.program
        code = p.close(timeout=DISCONNECT_WITHIN)
        if code != 0:
            raise AssertionError("the program ended with %r" % code)
        wait_until(lambda: not left_behind(p), 30, "nothing left behind",
                   seen=lambda: left_behind(p))
        store = p.store()
        if store.get("last_connected") is not False or "last_config" in store:
            raise AssertionError("the store still tells of a connection: %r"
                                 % {k: store.get(k) for k in ("last_connected", "last_config")})

    def killed_while_connected(self):
        p = self.program
        p.start()
        wait_until(lambda: p.state()["signedIn"] and p.state()["hasSub"]
                   and not p.state()["busy"], START_WITHIN, "the account signed in from the store")
        self.connect()
        p.kill()
        if tunnel_handshake_age() is None:
            raise AssertionError("the tunnel did not outlive the program")
        p.start()
        self.wait_settled("متصل", START_WITHIN, "the next start to take the tunnel back")
        wait_until(lambda: tunnel_handshake_age() is not None, 30, "a WireGuard handshake")
        self.picture("taken_back")
        # The forwarder is back: a name not asked before gets its route.
        if look_up("h-198-18-30-7.lan.ir") != "198.18.30.7":
            raise AssertionError("a new bypass name: %r" % look_up("h-198-18-30-7.lan.ir"))
        wait_until(lambda: routes_to("198.18.30.7/32") == [PHYSICAL_ROUTE], 10,
                   "the new name's direct route", seen=lambda: routes_to("198.18.30.7/32"))
        if not seen_from(GAME_HOST).startswith("198.19.102."):
            raise AssertionError("the game host sees %r" % seen_from(GAME_HOST))
        # Watched: a stop from outside is noticed and mended.
        run("sc.exe", "stop", "WireGuardTunnel$Tarvolo", check=False)
        wait_until(lambda: p.state()["recovering"], RECOVERY_BEGINS_WITHIN + 30,
                   "the watch to begin a recovery", seen=p.state)
        self.wait_settled("متصل", CONNECT_WITHIN, "the recovery to end connected")
        wait_until(lambda: tunnel_handshake_age() is not None, 30, "a WireGuard handshake")
        # The readout follows the connection again.
        self.good_readout()
        self.picture("recovered")

    def run(self):
        p = self.program
        try:
            self.step("sign-up and trial under wine", self.sign_up_and_trial)
            self.step("the power button: connected, a real handshake", self.first_connect)
            self.step("bank.ir through the program's forwarder, around the tunnel", self.bypass)
            testbed("link", str(LINK_DELAY_MS), "0", "0")
            self.step("the quality readout from real echoes", self.readout)
            testbed("link", "clear")
            self.step("the support report while connected", self.report)
            self.step("disconnect, and connect again at once", self.reconnect_at_once)
            self.step("the other server", self.other_server)
            self.step("the close leaves nothing behind", self.close_clean)
            self.step("killed while connected: the next start takes the tunnel back",
                      self.killed_while_connected)
            self.step("the close leaves nothing behind again", self.close_clean)
        except Exception:
            print(p.output_tail(), flush=True)
            print("the diagnostic log's end:\n" + p.diagnostic_log()[-3000:], flush=True)
        finally:
            # Read before the journey's folder, and the program's log in
            # it, go.
            ended_by_wine = self.ended_by_wine(p)
            testbed("link", "clear", check=False)
            try:
                end_journey(p)
            except AssertionError as error:
                print("FAILED: %s" % error, flush=True)
                self.failed.append("the end")
            p.restore_settings(self.settings)
            self.echo.close()
            self.server.close()
            if os.environ.get("TARVOLO_KEEP_JOURNEY"):
                print("kept: " + self.work)
            else:
                shutil.rmtree(self.work, ignore_errors=True)
        print("%d step(s) failed" % len(self.failed) if self.failed else "every step passed")
        if self.failed and ended_by_wine:
            print("the program was ended by wine's own assertion (%s), not by a fault of its own"
                  % WINE_THREADPOOL_FAULT, flush=True)
            return ENDED_BY_WINE
        return 1 if self.failed else 0

    @staticmethod
    def ended_by_wine(program):
        """Whether wine's thread pool asserted in the program's process: wine
        8's wait queue, which Qt uses for every notifier and pipe, ends the
        process now and then (seen in 2 of 12 journeys, in the readout's
        echoes over a delayed link)."""
        try:
            with open(os.path.join(program.home, "program.log"), errors="replace") as f:
                return WINE_THREADPOOL_FAULT in f.read()
        except OSError:
            return False


# Wine's own fault that ends a journey now and then, and the exit code that
# says so to tunnel_journey_test.sh, which runs the journey once more.
WINE_THREADPOOL_FAULT = 'Assertion failed "wait->type == TP_OBJECT_TYPE_WAIT"'
ENDED_BY_WINE = 75


def main():
    stage, pictures = sys.argv[1:3]
    os.makedirs(pictures, exist_ok=True)
    return Journey(stage, pictures).run()


if __name__ == "__main__":
    sys.exit(main())
