"""The user's first journey, end to end: the real program in the client
machine of the test bed, worked only through its window (the driver), with
the development panel and two real WireGuard servers in the server machine.
Sign-up by SMS code and a new PIN, the trial, a connect proved by a real
handshake and the domain bypass through the machine's own resolver, a
disconnect and the close: nothing may be left behind."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, ServerSide, left_behind, look_up, routes_to, \
    tunnel_handshake_age, wait_for  # noqa: E402

PANEL_PORT = 8461
DRIVER_PORT = 47621


class FirstJourney(unittest.TestCase):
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

        p.click("trialButton")
        self.assertTrue(wait_for(lambda: p.state()["hasSub"] and not p.state()["busy"], 30))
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


if __name__ == "__main__":
    unittest.main(verbosity=2)
