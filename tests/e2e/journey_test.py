"""The user's journeys, end to end: the real program in the client machine
of the test bed, worked only through its window (the driver), with the
development panel and two real WireGuard servers in the server machine: the
first sign-up, trial, connect (a real handshake, the domain bypass through
the machine's own resolver), disconnect and close; a sign-in by PIN and a
restart while connected; a tunnel service stopped from outside; an exhausted
and a blocked account; the close button pressed twice while connecting.
After each, nothing may be left behind."""
import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, ServerSide, left_behind, look_up, routes_to, run, \
    take_trial, tunnel_handshake_age, wait_for  # noqa: E402

PANEL_PORT = 8461
DRIVER_PORT = 47621


class Journeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "panel"))
        cls.server = ServerSide(PANEL_PORT, os.path.join(cls.work.name, "panel"))

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.work.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.work.name)
        self.program = Program(self.home, self.server, DRIVER_PORT)
        self.settings_before = self.program.use_panel()
        os.environ["LOCALAPPDATA"] = self.program.folders["local"]
        os.environ["WINSIM_STATE"] = self.program.folders["winsim"]

    def tearDown(self):
        if self.program.process and self.program.process.poll() is None:
            self.program.kill()
        self.program.restore_settings(self.settings_before)

    def test_sign_up_trial_connect_bypass_disconnect_close(self):
        p = self.program
        p.start()
        self.assertEqual(p.state()["loginStep"], "mobile")

        p.sign_up("09120000901")
        self.assertTrue(p.state()["signedIn"])
        self.assertEqual(p.text("statePill"), "بدون اشتراک")

        self.assertTrue(take_trial(p))
        self.assertEqual(p.text("renewButton"), "خرید اشتراک کامل")

        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل", 90), p.state())
        self.assertEqual(p.text("powerLabel"), "قطع اتصال")
        age = tunnel_handshake_age()
        self.assertIsNotNone(age)
        self.assertLess(age, 240)
        self.assertFalse(p.item("modeTab_tcp")["enabled"], "the options are locked")

        # A bypass name through the machine's resolver: its direct route
        # through the physical gateway exists once it is answered.
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        self.assertEqual(routes_to("198.18.10.1/32"), ["198.18.0.1@c0"])
        # A name outside the rules: answered, no direct route.
        self.assertEqual(look_up("game.example.com"), "198.18.20.1")
        self.assertEqual(routes_to("198.18.20.1/32"), [])

        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "آماده", 30))
        self.assertTrue(wait_for(lambda: not left_behind(p.folders["local"]), 30),
                        left_behind(p.folders["local"]))

        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p.folders["local"]), [])
        store = p.store()
        for key in ("last_config", "last_server_id", "last_server_name"):
            self.assertNotIn(key, store)
        self.assertIs(store.get("last_connected"), False)

    def connect(self):
        self.program.click("powerButton")
        self.assertTrue(wait_for(lambda: self.program.text("statePill") == "متصل", 90),
                        self.program.state())

    def test_sign_in_by_pin_restart_while_connected_then_sign_out(self):
        p = self.program
        p.start()
        p.sign_up("09120000902")
        self.assertEqual(p.close(), 0)

        p.start()
        # Signed in still, from the store: sign out to sign in again by PIN.
        self.assertTrue(wait_for(lambda: p.state()["signedIn"], 30))
        p.click("signOutButton")
        self.assertTrue(wait_for(lambda: not p.state()["signedIn"]))
        p.type("mobileField", "09120000902")
        p.click("loginButton")
        self.assertTrue(wait_for(lambda: p.state()["loginStep"] == "password"))
        p.type("passwordField", "1234")
        self.assertEqual(p.item("passwordField")["text"], "••••", "the PIN is never shown")
        p.click("loginButton")
        self.assertTrue(wait_for(lambda: p.state()["signedIn"] and not p.state()["busy"]))
        self.assertTrue(take_trial(p))
        self.connect()

        # The program ends while connected without its close (a crash): the
        # next start finds the tunnel it left and watches it.
        p.kill()
        p.start()
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل", 30), p.state())
        self.assertIsNotNone(tunnel_handshake_age())

        p.click("signOutButton")
        self.assertTrue(wait_for(lambda: not p.state()["signedIn"], 30))
        self.assertEqual(left_behind(p.folders["local"]), [], "the tunnel stopped first")
        self.assertEqual(p.close(), 0)

    def test_a_service_stopped_from_outside_comes_back_without_a_click(self):
        p = self.program
        p.start()
        p.sign_up("09120000903")
        self.assertTrue(take_trial(p))
        self.connect()
        run("sc.exe", "stop", "WireGuardTunnel$Tarvolo", check=False)
        self.assertTrue(wait_for(lambda: p.state()["recovering"], 30), "the watch noticed")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل"
                                 and not p.state()["busy"], 90), p.state())
        self.assertEqual(run("sc.exe", "query", "WireGuardTunnel$Tarvolo", check=False).returncode, 0)
        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p.folders["local"]), [])

    def test_an_exhausted_quota_and_a_blocked_account_start_no_tunnel(self):
        p = self.program
        for mobile, plan, title in (("09120000904", "exhausted", "حجم اشتراک تمام شده"),
                                    ("09120000905", "blocked", "حساب مسدود است")):
            with self.subTest(plan=plan):
                self.server.control("/__test/account", {"mobile": mobile, "plan": plan})
                p.start()
                p.sign_up(mobile)
                self.assertTrue(wait_for(lambda: p.text("statusTitle") == title, 30),
                                p.text("statusTitle"))
                p.click("powerButton")
                time.sleep(3)
                wait_for(lambda: not p.state()["busy"], 30)
                self.assertFalse(p.state()["connected"])
                self.assertNotEqual(run("sc.exe", "query", "WireGuardTunnel$Tarvolo",
                                        check=False).returncode, 0, "no tunnel started")
                p.click("signOutButton")
                wait_for(lambda: not p.state()["signedIn"], 30)
                self.assertEqual(p.close(), 0)

    def test_the_close_button_twice_while_connecting_closes_once(self):
        p = self.program
        p.start()
        p.sign_up("09120000906")
        self.assertTrue(take_trial(p))
        p.click("powerButton")
        time.sleep(1.5)  # the connect is under way
        p.send(cmd="close")
        p.send(cmd="close")
        self.assertEqual(p.process.wait(timeout=60), 0)
        p.disconnect_driver()
        p.output.close()
        self.assertTrue(wait_for(lambda: not left_behind(p.folders["local"]), 30),
                        left_behind(p.folders["local"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
