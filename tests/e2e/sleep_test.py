"""A connection across what a laptop lives through, end to end: the real
program in the client machine of the test bed, connected through a real
WireGuard server behind the test bed's link shaper, with a bypass name
answered and routed outside the tunnel; then the machine sleeps (every
process of the run frozen, the program, its stand-ins and the tunnel's
wireguard-go, and the adapter down, so every route through it goes) for 20 s,
or past WireGuard's 180 s session lifetime (SLEEP_LONG=1); the Wi-Fi drops
for 5 s without a sleep; the server stops answering for 40 s. After each,
game traffic goes through the tunnel and the bypass name's traffic outside it
within 10 s of the network's return (20 s after a long sleep), the routes are
as the run's records say, and the screen never says connected over a tunnel
that has carried nothing for more than 40 s. SLEEP_MEASURE=FILE appends, for
each journey, the seconds from the network's return to traffic inside and
outside the tunnel (bench/sleep_recovery.sh)."""
import json
import os
import shutil
import signal
import sys
import tempfile
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import AddressEcho, Program, ServerSide, end_journey, left_behind, look_up, \
    routes_to, run, seen_from, take_trial, testbed, wait_for, wait_until  # noqa: E402

PANEL_PORT = 8481
DRIVER_PORT = 47641
PHYSICAL_ADDRESS = "198.18.0.2"
TUNNEL_ADDRESSES = "198.19."
GAME_HOST = "198.18.20.1"
BYPASS_NAME, BYPASS_HOST = "bank.ir", "198.18.10.1"
# WireGuard's session lifetime: a sleep past it needs a new handshake.
SESSION_LIFETIME = 180
# What the program promises after the network's return.
TRAFFIC_BACK_WITHIN = 10
TRAFFIC_BACK_AFTER_LONG_SLEEP_WITHIN = 20
# The longest a tunnel that carries nothing may be shown as connected.
SILENCE_SHOWN_AT_MOST = 40
CONNECTED_TITLE = "اتصال برقرار است"


def through_tunnel():
    return seen_from(GAME_HOST, timeout=1).startswith(TUNNEL_ADDRESSES)


def around_tunnel():
    return seen_from(BYPASS_HOST, timeout=1) == PHYSICAL_ADDRESS


def run_processes(program):
    """The processes of the run in this machine: the program and what it
    started, the stand-ins' detached service host, endpoint follower and
    warm PowerShell, and the tunnel's wireguard-go, with their children."""
    own_net = os.readlink("/proc/self/ns/net")
    stand_ins = os.path.dirname(shutil.which("sc.exe") or "/nonexistent/")
    parents, roots = {}, {program.process.pid}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        pid = int(entry)
        try:
            if os.readlink("/proc/%d/ns/net" % pid) != own_net:
                continue
            with open("/proc/%d/stat" % pid) as f:
                parents[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            continue
        if stand_ins.encode() in b" ".join(command) or \
                os.path.basename(command[0]) == b"wireguard-go":
            roots.add(pid)
    chosen = set(roots)
    grew = True
    while grew:
        grew = False
        for pid, parent in parents.items():
            if parent in chosen and pid not in chosen:
                chosen.add(pid)
                grew = True
    chosen.discard(os.getpid())
    return sorted(chosen)


def signal_all(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


class Sleep(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("E2E_KEEP"):  # the programs' logs stay for a look
            cls.work = types.SimpleNamespace(name=tempfile.mkdtemp(), cleanup=lambda: None)
            print("kept:", cls.work.name)
        else:
            cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "panel"))
        testbed("link", "clear")
        cls.server = ServerSide(PANEL_PORT, os.path.join(cls.work.name, "panel"), shaped=True)
        cls.echo = AddressEcho()

    @classmethod
    def tearDownClass(cls):
        testbed("link", "clear", check=False)
        cls.echo.close()
        cls.server.close()
        cls.work.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.work.name)
        self.program = Program(self.home, self.server, DRIVER_PORT)
        self.settings_before = self.program.use_panel()
        os.environ["LOCALAPPDATA"] = self.program.folders["local"]
        os.environ["WINSIM_STATE"] = self.program.folders["winsim"]
        self.frozen = []

    def tearDown(self):
        signal_all(self.frozen, signal.SIGCONT)
        testbed("link", "clear", check=False)
        testbed("adapter", "up", check=False)
        self.program.restore_settings(self.settings_before)
        end_journey(self.program)

    # --- the journey's pieces ---------------------------------------------

    def connected_with_a_bypass(self, mobile):
        p = self.program
        p.start()
        p.sign_up(mobile)
        self.assertTrue(take_trial(p))
        p.click("powerButton")
        wait_until(lambda: p.text("statePill") == "متصل" and not p.state()["busy"], 90,
                   "the connection", seen=p.state)
        self.assertEqual(look_up(BYPASS_NAME), BYPASS_HOST)
        self.assertEqual(routes_to(BYPASS_HOST + "/32"), ["198.18.0.1@c0"])
        wait_until(through_tunnel, 15, "game traffic through the tunnel")
        self.assertTrue(around_tunnel(), "the bypass name leaves directly")
        self.carried_at = time.monotonic()
        self.screen = []  # (when, title, recovering) while the program runs

    def look_at_screen(self):
        """One look at the screen, and whether the tunnel carries traffic."""
        state = self.program.state()
        now = time.monotonic()
        self.screen.append((now, state["statusTitle"], state["recovering"] or state["busy"]))
        return state

    def freeze(self):
        self.frozen = run_processes(self.program)
        self.assertIn(self.program.process.pid, self.frozen)
        def command(pid):
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                return f.read()
        self.assertTrue(any(b"wireguard-go" in command(pid) for pid in self.frozen),
                        "the tunnel's process is frozen too")
        signal_all(self.frozen, signal.SIGSTOP)

    def thaw(self):
        signal_all(self.frozen, signal.SIGCONT)
        self.frozen = []

    def traffic_back(self, returned, within, name, look_again=False):
        """Waits for traffic inside and outside the tunnel after the
        network's return at `returned`, looking at the screen on the way
        (`look_again`: the bypass name is looked up before each try);
        gives the seconds each took."""
        inside = outside = None
        deadline = returned + within
        while (inside is None or outside is None) and time.monotonic() < deadline:
            if inside is None and through_tunnel():
                inside = time.monotonic() - returned
                self.carried_at = time.monotonic()
            if outside is None and (not look_again or look_up(BYPASS_NAME) == BYPASS_HOST) \
                    and around_tunnel():
                outside = time.monotonic() - returned
            self.look_at_screen()
            time.sleep(0.1)
        tunnel = run("wg", "show", "Tarvolo", check=False).stdout
        routes = run("ip", "route", check=False).stdout
        self.assertIsNotNone(inside, "%s: no game traffic through the tunnel %ds after the "
                             "network's return; screen: %s; %s; %s"
                             % (name, within, self.screen[-3:], tunnel, routes))
        self.assertIsNotNone(outside, "%s: no bypass traffic outside the tunnel %ds after the "
                             "network's return; %s; %s; seen from: %r"
                             % (name, within, tunnel, routes, seen_from(BYPASS_HOST, 3)))
        measure = os.environ.get("SLEEP_MEASURE")
        if measure:
            with open(measure, "a") as f:
                f.write(json.dumps({"journey": name, "inside_s": round(inside, 2),
                                    "outside_s": round(outside, 2),
                                    "profile": os.environ.get("WINSIM_COSTS", "fast")}) + "\n")
        return inside, outside

    def assert_routes_as_recorded(self):
        """Every direct route the run's records name exists through the
        gateway and interface the records give."""
        admin = None
        for folder, _, names in os.walk(self.program.folders["programdata"]):
            if "bypass_route_context.txt" in names:
                admin = folder
        self.assertIsNotNone(admin, "the run's records")

        def lines(name):
            try:
                with open(os.path.join(admin, name)) as f:
                    return [line.strip() for line in f if line.strip()]
            except OSError:
                return []
        context = {}
        for line in lines("bypass_route_context.txt"):
            family, gateway, index = line.split("|")
            context[family] = gateway
        self.assertEqual(context.get("IPv4", context.get("4")), "198.18.0.1", context)
        recorded = [prefix for prefix in lines("bypass_static_routes.txt")
                    + lines("bypass_dynamic_routes.txt") if ":" not in prefix]
        self.assertIn(BYPASS_HOST + "/32", recorded)

        def missing():
            return [prefix for prefix in recorded if "198.18.0.1@c0" not in routes_to(prefix)]
        wait_until(lambda: not missing(), 10, "the recorded routes", seen=missing)

    def assert_screen_truthful(self):
        """Never the connected pair, without a recovery under way, over a
        tunnel that has carried nothing for more than 40 s of the program's
        running time (from the silence's start until traffic came back)."""
        back = self.carried_at if self.carried_at >= self.silent_since else float("inf")
        for when, title, recovering in self.screen:
            if title == CONNECTED_TITLE and not recovering and self.silent_since <= when < back:
                self.assertLessEqual(when - self.silent_since, SILENCE_SHOWN_AT_MOST,
                                     "connected shown %.1f s into a silence"
                                     % (when - self.silent_since))

    def closes_clean(self):
        p = self.program
        wait_until(lambda: p.text("statePill") == "متصل" and not p.state()["busy"], 90,
                   "connected and idle again", seen=p.state)
        self.assertEqual(p.close(), 0)
        self.assertTrue(wait_for(lambda: not left_behind(p), 30), left_behind(p))

    def sleep_with_the_adapter_down(self, mobile, seconds, within, name):
        self.connected_with_a_bypass(mobile)
        self.freeze()
        testbed("adapter", "down")
        time.sleep(seconds)  # the machine sleeps: this is the scenario, not a wait
        self.thaw()
        testbed("adapter", "up")
        returned = time.monotonic()
        self.silent_since = returned  # the program's own time stood still
        self.traffic_back(returned, within, name)
        self.assert_routes_as_recorded()
        self.assert_screen_truthful()
        self.closes_clean()

    # --- the journeys -----------------------------------------------------

    def test_a_short_sleep_with_the_adapter_down(self):
        self.sleep_with_the_adapter_down("09120000961", 20, TRAFFIC_BACK_WITHIN, "sleep 20 s")

    @unittest.skipUnless(os.environ.get("SLEEP_LONG") == "1",
                         "the long sleep runs once, under the Windows profile")
    def test_a_sleep_past_the_session_lifetime(self):
        self.sleep_with_the_adapter_down("09120000962", SESSION_LIFETIME + 20,
                                         TRAFFIC_BACK_AFTER_LONG_SLEEP_WITHIN, "sleep 200 s")

    def test_a_wifi_blip_without_sleep(self):
        self.connected_with_a_bypass("09120000963")
        testbed("adapter", "down")
        self.silent_since = time.monotonic()
        blip_ends = self.silent_since + 5
        while time.monotonic() < blip_ends:  # the blip itself: 5 s
            self.look_at_screen()
            time.sleep(0.2)
        testbed("adapter", "up")
        self.traffic_back(time.monotonic(), TRAFFIC_BACK_WITHIN, "Wi-Fi blip 5 s")
        self.assert_routes_as_recorded()
        self.assert_screen_truthful()
        self.closes_clean()

    def test_a_server_that_stops_answering_for_40_s(self):
        self.connected_with_a_bypass("09120000964")
        testbed("link", "cut")
        self.silent_since = time.monotonic()
        cut_ends = self.silent_since + 40
        recovering_seen = False
        while time.monotonic() < cut_ends:  # the server's silence itself: 40 s
            state = self.look_at_screen()
            recovering_seen = recovering_seen or state["recovering"]
            time.sleep(0.2)
        testbed("link", "clear")
        self.assertTrue(recovering_seen, "a tunnel that carried nothing for 40 s was not "
                        "recovered; screen: %s" % self.screen[-3:])
        # The recovery started the tunnel again, and the routes of the
        # names answered before went with the old run: the bypass name is
        # asked again, as a program whose connection broke asks again.
        self.traffic_back(time.monotonic(), TRAFFIC_BACK_WITHIN, "server silent 40 s",
                          look_again=True)
        self.assert_routes_as_recorded()
        self.assert_screen_truthful()
        self.closes_clean()
        with open(os.path.join(self.home, "program.log"), errors="replace") as log:
            self.assertIn("no answer for", log.read())


if __name__ == "__main__":
    unittest.main()
