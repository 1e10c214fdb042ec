#!/usr/bin/python3
"""The Windows stand-ins on real networking, in the namespace test bed:
tunnel services with wireguard-go, the service manager's answers, and the
small tools. Needs root and a test bed that is up (TESTBED_PREFIX)."""
import os
import subprocess
import tempfile
import time
import unittest

from testbed_support import WINSIM, client, testbed

import winsim_costs  # noqa: E402  (testbed_support puts the stand-ins on the path)
import winsim_scripts  # noqa: E402

SERVICE = "WireGuardTunnel$Tarvolo"


class TunnelService(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server_key = testbed("wg-server", "up", "tvs1", "51820", "198.19.77.1/24").strip()

    @classmethod
    def tearDownClass(cls):
        testbed("wg-server", "down", "tvs1")

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        os.environ["WINSIM_STATE"] = os.path.join(self.work.name, "state")
        self.private = client("wg.exe", "genkey").stdout.strip()
        public = client("wg.exe", "pubkey", stdin=self.private + "\n").stdout.strip()
        testbed("wg-server", "peer", "tvs1", public, "198.19.77.2/32")
        self.config = os.path.join(self.work.name, "Tarvolo.conf")
        self.write_config("198.18.1.2:51820")

    def tearDown(self):
        client("wireguard.exe", "/uninstalltunnelservice", "Tarvolo")
        self.work.cleanup()

    def write_config(self, endpoint, private=None):
        with open(self.config, "w") as f:
            f.write("[Interface]\nPrivateKey = %s\nAddress = 198.19.77.2/32\n\n"
                    "[Peer]\nPublicKey = %s\nEndpoint = %s\nAllowedIPs = 198.19.77.0/24\n"
                    "PersistentKeepalive = 1\n" % (private or self.private, self.server_key, endpoint))
        os.chmod(self.config, 0o600)

    def routes(self):
        return client("ip", "route").stdout

    def test_installed_tunnel_runs_shakes_hands_carries_traffic_and_goes_away(self):
        installed = client("wireguard.exe", "/installtunnelservice", self.config)
        self.assertEqual(installed.returncode, 0, installed.stderr)

        query = client("sc.exe", "query", SERVICE)
        self.assertEqual(query.returncode, 0)
        self.assertIn("SERVICE_NAME: %s \r\n" % SERVICE, query.stdout)
        self.assertIn("STATE              : 4  RUNNING \r\n", query.stdout)

        handshake = 0
        for _ in range(100):  # up to 10 s
            shown = client("wg.exe", "show", "Tarvolo", "latest-handshakes")
            self.assertEqual(shown.returncode, 0, shown.stderr)
            key, _, when = shown.stdout.strip().partition("\t")
            handshake = int(when or 0)
            if handshake:
                break
            time.sleep(0.1)
        self.assertEqual(key, self.server_key)
        self.assertGreater(handshake, time.time() - 60)

        self.assertEqual(client("ping", "-c1", "-W2", "198.19.77.1").returncode, 0)
        routes = self.routes()
        self.assertIn("198.19.77.0/24 dev Tarvolo", routes)
        self.assertIn("198.18.1.2 via 198.18.0.1 dev c0", routes)  # the endpoint stays direct

        self.assertEqual(client("wireguard.exe", "/uninstalltunnelservice", "Tarvolo").returncode, 0)
        gone = client("sc.exe", "query", SERVICE)
        self.assertEqual(gone.returncode, 1060 % 256)
        self.assertIn("FAILED 1060:", gone.stdout)
        self.assertIn("The specified service does not exist as an installed service.", gone.stdout)
        routes = self.routes()
        self.assertNotIn("Tarvolo", routes)
        self.assertNotIn("198.18.1.2 via", routes)
        self.assertNotEqual(client("ip", "link", "show", "Tarvolo").returncode, 0)

    def test_the_endpoint_keeps_its_way_out_as_the_physical_network_changes(self):
        # As WireGuard binds its socket to the default interface again after
        # every route or interface change: the endpoint's route moves with
        # the default route and is made again when its link took it away.
        self.assertEqual(client("wireguard.exe", "/installtunnelservice", self.config).returncode, 0)
        self.addCleanup(testbed, "network", "first")
        self.addCleanup(testbed, "adapter", "up")
        for step, expected in (
                (("network", "second"), "198.18.1.2 via 198.18.4.1 dev c1"),
                (("network", "first"), "198.18.1.2 via 198.18.0.1 dev c0"),
                (("adapter", "down"), None),
                (("adapter", "up"), "198.18.1.2 via 198.18.0.1 dev c0")):
            testbed(*step)
            if expected is None:
                self.assertNotIn("198.18.1.2 via", self.routes())
                continue
            # The follower looks at each notice, and every second while an
            # endpoint has no way out; ten seconds is headroom for a busy
            # machine.
            deadline = time.monotonic() + 10
            while expected not in self.routes() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIn(expected, self.routes(), step)
        pinged = client("ping", "-c1", "-W5", "198.19.77.1")
        self.assertEqual(pinged.returncode, 0, pinged.stdout)

    def test_service_start_type_stop_and_reinstall(self):
        self.assertEqual(client("wireguard.exe", "/installtunnelservice", self.config).returncode, 0)
        again = client("wireguard.exe", "/installtunnelservice", self.config)
        self.assertNotEqual(again.returncode, 0)
        self.assertIn("Tunnel already installed and running", again.stderr)

        configured = client("sc.exe", "config", SERVICE, "start=", "demand")
        self.assertEqual((configured.returncode, configured.stdout),
                         (0, "[SC] ChangeServiceConfig SUCCESS\r\n"))

        self.assertEqual(client("sc.exe", "stop", SERVICE).returncode, 0)
        self.assertIn("1  STOPPED", client("sc.exe", "query", SERVICE).stdout)
        not_started = client("sc.exe", "stop", SERVICE)
        self.assertIn("FAILED 1062:", not_started.stdout)
        self.assertNotEqual(not_started.returncode, 0)

        # A stopped service is replaced by a new install.
        self.assertEqual(client("wireguard.exe", "/installtunnelservice", self.config).returncode, 0)
        self.assertIn("4  RUNNING", client("sc.exe", "query", SERVICE).stdout)

    def wait_for_state(self, word, env, limit=5.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            query = client("sc.exe", "query", SERVICE, env=env)
            if word in query.stdout or (word == "1060" and query.returncode == 1060 % 256):
                return time.monotonic()
            time.sleep(0.05)
        self.fail("the service never reached %s" % word)

    def test_pending_states_as_windows_reports_them(self):
        # Pending states long enough that the checks made within them hold on
        # a busy machine, where each stand-in takes a while to start.
        pending = 3.0
        env = {"WINSIM_START_PENDING": str(pending), "WINSIM_STOP_PENDING": str(pending)}
        installed_at = time.monotonic()
        installed = client("wireguard.exe", "/installtunnelservice", self.config, env=env)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        # The install returns while the service starts; its tunnel is not up yet.
        self.assertIn("2  START_PENDING", client("sc.exe", "query", SERVICE, env=env).stdout)
        self.assertNotEqual(client("ip", "link", "show", "Tarvolo").returncode, 0)
        refused = client("wireguard.exe", "/installtunnelservice", self.config, env=env)
        self.assertIn("Tunnel already installed and running", refused.stderr)
        busy = client("sc.exe", "stop", SERVICE, env=env)
        self.assertIn("FAILED 1061:", busy.stdout)
        running_at = self.wait_for_state("4  RUNNING", env, limit=3 * pending)
        self.assertGreaterEqual(running_at - installed_at, pending)
        self.assertEqual(client("ping", "-c1", "-W2", "198.19.77.1").returncode, 0)

        # sc stop returns at once; the service is STOP_PENDING, then STOPPED.
        stopped = client("sc.exe", "stop", SERVICE, env=env)
        self.assertIn("3  STOP_PENDING", stopped.stdout)
        self.assertIn("3  STOP_PENDING", client("sc.exe", "query", SERVICE, env=env).stdout)
        self.wait_for_state("1  STOPPED", env, limit=3 * pending)

        # A stopped service is replaced; an uninstalled one stays, STOP_PENDING
        # and marked for deletion, and is not replaced until it is gone.
        self.assertEqual(
            client("wireguard.exe", "/installtunnelservice", self.config, env=env).returncode, 0)
        self.wait_for_state("4  RUNNING", env, limit=3 * pending)
        uninstalled_at = time.monotonic()
        self.assertEqual(
            client("wireguard.exe", "/uninstalltunnelservice", "Tarvolo", env=env).returncode, 0)
        self.assertIn("3  STOP_PENDING", client("sc.exe", "query", SERVICE, env=env).stdout)
        self.assertNotIn("Tarvolo", self.routes())
        over = client("wireguard.exe", "/installtunnelservice", self.config, env=env)
        self.assertNotEqual(over.returncode, 0)
        self.assertIn("Tunnel already installed and running", over.stderr)
        again = client("wireguard.exe", "/uninstalltunnelservice", "Tarvolo", env=env)
        self.assertIn("marked for deletion", again.stderr)
        gone_at = self.wait_for_state("1060", env, limit=3 * pending)
        self.assertGreaterEqual(gone_at - uninstalled_at, pending)
        self.assertEqual(
            client("wireguard.exe", "/installtunnelservice", self.config, env=env).returncode, 0)

    def test_an_uninstall_while_starting_leaves_no_tunnel_behind(self):
        env = {"WINSIM_START_PENDING": "0.5", "WINSIM_STOP_PENDING": "0.2"}
        client("wireguard.exe", "/installtunnelservice", self.config, env=env)
        client("wireguard.exe", "/uninstalltunnelservice", "Tarvolo", env=env)
        self.wait_for_state("1060", env)
        time.sleep(0.8)  # past the moment the start would have ended
        self.assertNotEqual(client("ip", "link", "show", "Tarvolo").returncode, 0)
        self.assertEqual(client("sc.exe", "query", SERVICE, env=env).returncode, 1060 % 256)

    def test_a_service_that_cannot_start_stops_after_its_pending_time(self):
        self.write_config("no-such-host.invalid:51820")
        env = {"WINSIM_START_PENDING": "0.3"}
        self.assertEqual(
            client("wireguard.exe", "/installtunnelservice", self.config, env=env).returncode, 0)
        self.wait_for_state("1  STOPPED", env)
        self.assertNotIn("Tarvolo", self.routes())

    def test_configuration_that_cannot_be_applied_fails_and_leaves_nothing(self):
        for endpoint, private, message in (
                ("198.18.1.2:51820", "not-a-key", "Key is not the correct length or format"),
                ("no-such-host.invalid:51820", None, "cannot resolve endpoint")):
            self.write_config(endpoint, private)
            failed = client("wireguard.exe", "/installtunnelservice", self.config)
            self.assertNotEqual(failed.returncode, 0)
            self.assertIn(message, failed.stderr)
            self.assertEqual(client("sc.exe", "query", SERVICE).returncode, 1060 % 256)
            self.assertNotIn("Tarvolo", self.routes())
        with open(self.config, "w") as f:
            f.write("[Peer]\nPublicKey = x\n")
        failed = client("wireguard.exe", "/installtunnelservice", self.config)
        self.assertIn("no [Interface] section", failed.stderr)


class SmallTools(unittest.TestCase):
    def test_taskkill_ends_only_a_process_of_the_named_image(self):
        with tempfile.TemporaryDirectory() as folder:
            impostor = os.path.join(folder, "powershell.exe")
            with open(impostor, "w") as f:
                f.write("#!/usr/bin/python3\nimport time\ntime.sleep(30)\n")
            os.chmod(impostor, 0o700)
            other = subprocess.Popen(["sleep", "30"])
            named = subprocess.Popen([impostor])  # its image is "powershell.exe"
            try:
                time.sleep(0.3)
                self.assertIsNone(named.poll())
                for child, survives in ((other, True), (named, False)):
                    done = client("taskkill.exe", "/PID", str(child.pid), "/F",
                                  "/FI", "IMAGENAME eq powershell.exe")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    time.sleep(0.1)
                    self.assertEqual(child.poll() is None, survives, done.stdout)
            finally:
                for child in (other, named):
                    if child.poll() is None:
                        child.kill()
                    child.wait()

    def test_where_finds_the_first_match_or_fails(self):
        found = client("where.exe", "sc.exe")
        self.assertEqual(found.returncode, 0)
        self.assertEqual(found.stdout, os.path.join(WINSIM, "sc.exe") + "\r\n")
        missing = client("where.exe", "no-such-tool.exe")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("Could not find files", missing.stderr)

    def test_flushdns(self):
        flushed = client("ipconfig.exe", "/flushdns")
        self.assertEqual(flushed.returncode, 0)
        self.assertIn("Successfully flushed the DNS Resolver Cache.", flushed.stdout)


class WindowsCosts(unittest.TestCase):
    """The cost profile (WINSIM_COSTS=windows): every stand-in has its
    program's figure, and a stand-in waits for it only when the profile is
    on."""

    def test_every_program_has_its_figure_and_wg_exe_keeps_the_table_s(self):
        with open(os.path.join(WINSIM, "wg.exe")) as f:
            self.assertIn("sleep %g" % winsim_costs.START["wg.exe"], f.read())
        programs = [name for name in os.listdir(WINSIM) if name.endswith(".exe")]
        self.assertEqual(sorted(programs), sorted(winsim_costs.START))
        self.assertAlmostEqual(winsim_costs.script_cost(("NetTCPIP",), 3), 0.25 + 3 * 0.015)

    def test_a_cmdlet_pays_its_call_and_its_objects_and_the_call_is_a_setting(self):
        self.assertAlmostEqual(winsim_costs.cmdlet_cost("Remove-NetRoute", 500),
                               0.015 + 500 * winsim_costs.PER_OBJECT["Remove-NetRoute"])
        os.environ["WINSIM_CMDLET_CALL"] = "0.05"
        try:
            self.assertAlmostEqual(winsim_costs.script_cost(("NetTCPIP",), 2), 0.25 + 2 * 0.05)
            self.assertAlmostEqual(winsim_costs.cmdlet_cost("Get-NetRoute", 0), 0.05)
        finally:
            del os.environ["WINSIM_CMDLET_CALL"]

    def test_a_powershell_script_pays_start_module_and_calls_only_under_the_profile(self):
        script = "\n".join(winsim_scripts.ROUTE_CAPTURE)
        args = ("powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                "-Command", script)
        started = time.monotonic()
        slow = client(*args, env={"WINSIM_COSTS": "windows"})
        slow_seconds = time.monotonic() - started
        self.assertEqual(slow.returncode, 0, slow.stderr)
        floor = winsim_costs.START["powershell.exe"] + winsim_costs.script_cost(("NetTCPIP",), 4)
        self.assertGreaterEqual(slow_seconds, floor)
        fast = client(*args, env={"WINSIM_COSTS": ""})
        self.assertEqual((fast.returncode, fast.stdout), (slow.returncode, slow.stdout))


if __name__ == "__main__":
    unittest.main(verbosity=2)
