"""The connection's quality readout, end to end: the real program in the
client machine of the test bed, connected through a real WireGuard server
whose link the test bed's shaper slows down, makes lossy, cuts and restores;
the readout below the status card follows, and shows nothing while not
connected. Pictures of each condition go to E2E_SHOTS when it names a
folder."""
import os
import sys
import tempfile
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, ServerSide, end_journey, left_behind, take_trial, testbed, \
    wait_for  # noqa: E402

PANEL_PORT = 8471
DRIVER_PORT = 47631
UNSTABLE_TEXT = "اتصال ناپایدار؛ سرور دیگری را امتحان کنید."
NO_ANSWER_TEXT = "پاسخی از سرور نمی‌رسد."


class Quality(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("E2E_KEEP"):  # the program's log stays for a look
            cls.work = types.SimpleNamespace(name=tempfile.mkdtemp(), cleanup=lambda: None)
            print("kept:", cls.work.name)
        else:
            cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "panel"))
        testbed("link", "clear")
        cls.server = ServerSide(PANEL_PORT, os.path.join(cls.work.name, "panel"), shaped=True)
        cls.shots = os.environ.get("E2E_SHOTS") or os.path.join(cls.work.name, "shots")
        os.makedirs(cls.shots, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        testbed("link", "clear", check=False)
        cls.server.close()
        cls.work.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.work.name)
        self.program = Program(self.home, self.server, DRIVER_PORT, shots=self.shots)
        self.settings_before = self.program.use_panel()
        os.environ["LOCALAPPDATA"] = self.program.folders["local"]
        os.environ["WINSIM_STATE"] = self.program.folders["winsim"]

    def tearDown(self):
        testbed("link", "clear", check=False)
        self.program.restore_settings(self.settings_before)
        end_journey(self.program)

    def readout(self):
        state = self.program.state()
        return {key: state[key] for key in
                ("linkCondition", "pingMs", "jitterMs", "lossPercent", "linkNoticeText")}

    def shot(self, name):
        self.program.screenshot(os.path.join(self.shots, "quality_%s.png" % name))

    def test_the_readout_follows_delay_loss_a_cut_and_the_return_and_only_while_connected(self):
        p = self.program
        p.start()
        p.sign_up("09120000951")
        self.assertTrue(take_trial(p))
        self.assertEqual(self.readout()["linkCondition"], "Hidden")
        self.assertFalse((p.item("linkReadout") or {}).get("visible", False))

        # 40 ms on the server's link: the ping after 10 s connected.
        testbed("link", "40", "0", "0")
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل", 90), p.state())
        time.sleep(10)
        readout = self.readout()
        self.assertEqual(readout["linkCondition"], "Good", readout)
        self.assertGreaterEqual(readout["pingMs"], 35, readout)
        self.assertLessEqual(readout["pingMs"], 60, readout)
        self.assertEqual(p.text("pingFigureText").replace("\u200e", ""),
                         "%d ms" % readout["pingMs"])
        self.assertTrue(p.item("linkReadout")["visible"])
        self.shot("good")

        # A fifth of the answers lost: unstable, and the advice.
        testbed("link", "40", "0", "20")
        unstable = wait_for(lambda: (lambda r: r if r["linkCondition"] == "Unstable" else None)(
            self.readout()), 60)
        self.assertTrue(unstable, self.readout())
        self.assertEqual(unstable["linkNoticeText"], UNSTABLE_TEXT)
        self.assertGreater(unstable["lossPercent"], 10)
        self.assertTrue(wait_for(lambda: p.text("linkNotice") == UNSTABLE_TEXT, 30))
        self.shot("unstable")

        # The link cut: no answer within 8 s.
        testbed("link", "cut")
        cut = time.monotonic()
        self.assertTrue(wait_for(lambda: self.readout()["linkCondition"] == "NoAnswer", 10),
                        self.readout())
        self.assertLessEqual(time.monotonic() - cut, 8.5)
        self.assertEqual(p.text("linkNotice"), NO_ANSWER_TEXT)
        self.assertEqual(p.text("statePill"), "متصل", "a silent server alone is no failure")
        self.shot("no_answer")

        # Restored: good again once the losses have left the last 20 s and a
        # minute has passed since it turned unstable (no answer is no part of
        # the hold): within the minute it stays unstable.
        testbed("link", "clear")
        self.assertTrue(wait_for(lambda: self.readout()["linkCondition"] != "NoAnswer", 10),
                        self.readout())
        self.assertEqual(self.readout()["linkCondition"], "Unstable")
        # Held by the minute, it shows the loss (or the jitter) that made it
        # unstable, never figures that would be good beside its amber.
        held = []

        def good():
            readout = self.readout()
            if readout["linkCondition"] == "Unstable":
                held.append(readout)
            return readout["linkCondition"] == "Good"
        self.assertTrue(wait_for(good, 75), self.readout())
        unexplained = [r for r in held if r["lossPercent"] <= 10 and r["jitterMs"] <= 30]
        self.assertEqual(unexplained, [], "unstable beside good figures")
        self.assertEqual(p.text("lossFigureText").replace("\u200e", ""),
                         "%d%%" % self.readout()["lossPercent"])
        self.assertLess(self.readout()["pingMs"], 35)
        self.assertFalse((p.item("linkNotice") or {}).get("visible", False))
        self.shot("restored")

        # Disconnected: nothing of it.
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "آماده", 30))
        self.assertEqual(self.readout()["linkCondition"], "Hidden")
        self.assertFalse((p.item("linkReadout") or {}).get("visible", False))
        self.shot("disconnected")
        log = open(os.path.join(self.home, "program.log"), errors="replace").read()
        self.assertIn("LINK_QUALITY good", log)
        self.assertNotIn("198.19.", "".join(line for line in log.splitlines(True)
                                            if "LINK_QUALITY" in line), "no address is logged")
        self.assertEqual(p.close(), 0)
        self.assertTrue(wait_for(lambda: not left_behind(p), 30), left_behind(p))


if __name__ == "__main__":
    unittest.main()
