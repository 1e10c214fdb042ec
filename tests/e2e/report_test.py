"""The support report, end to end: the real program in the client machine,
worked only through its window. The header's link during a connect (the
report is written while the connect goes on, and the connect still ends
connected), while connected, and the link beside the failure after a
connect the panel refused: each time the
file on the Desktop has every section and none of the account's secrets in
any form the program writes (plain, percent-encoded, base64), the user's
shell was asked to show it, the snack says where it is, and the status
card keeps its pair (the connection's, or the failure's the report is
about)."""
import base64
import glob
import os
import re
import sys
import tempfile
import time
import types
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import Program, ServerSide, end_journey, left_behind, take_trial, wait_for  # noqa: E402

PANEL_PORT = 8463
DRIVER_PORT = 47623
MOBILE = "09120000939"
PIN = "4827"
SECTIONS = ["Program", "System", "Account", "Connection", "Recent steps",
            "Link quality (last minute)", "Network and tunnel", "Diagnostic log (tail)"]
SAVED_TITLE = "گزارش عیب‌یابی ذخیره شد"


def forms(secret):
    """Every form in which a value may be written."""
    raw = secret.encode()
    return {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret),
            base64.b64encode(raw).decode(), base64.urlsafe_b64encode(raw).decode().rstrip("=")}


class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("E2E_KEEP"):
            cls.work = types.SimpleNamespace(name=tempfile.mkdtemp(), cleanup=lambda: None)
            print("kept:", cls.work.name)
        else:
            cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "panel"))
        cls.server = ServerSide(PANEL_PORT, os.path.join(cls.work.name, "panel"))
        # The pictures stay where a person can look at them.
        cls.pictures = os.environ.get("REPORT_PICTURES") or os.path.join(cls.work.name, "pictures")
        os.makedirs(cls.pictures, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.work.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.work.name)
        self.desktop = os.path.join(self.home, "Desktop")
        os.makedirs(self.desktop)
        self.program = Program(self.home, self.server, DRIVER_PORT, shots=self.pictures)
        self.settings_before = self.program.use_panel()
        os.environ["LOCALAPPDATA"] = self.program.folders["local"]
        os.environ["WINSIM_STATE"] = self.program.folders["winsim"]

    def tearDown(self):
        self.server.control("/__test/fault", {"path": "/api/wireguard-config", "kind": ""})
        self.program.restore_settings(self.settings_before)
        end_journey(self.program)

    def secrets(self, code, config):
        """The account's secrets as the journey knows them."""
        tokens = self.server.control("/__test/record?mobile=" + MOBILE).get("tokens", [])
        self.assertTrue(tokens, "the panel holds a session")
        keys = re.findall(r"^\s*(?:PrivateKey|PublicKey|PresharedKey)\s*=\s*(\S+)", config, re.M)
        self.assertGreaterEqual(len(keys), 2, config)
        values = tokens + keys + [MOBILE, "+98" + MOBILE[1:], MOBILE[1:], PIN, code]
        return {form for value in values if value for form in forms(value)}

    def press_and_read(self, link, count, picture):
        """Presses `link`; the new report's text once the shell was asked to show it."""
        p = self.program
        card = (p.text("statusTitle"), p.text("statusText"))
        p.click(link)
        self.assertTrue(wait_for(lambda: len(p.send(cmd="revealed")["revealed"]) == count, 20),
                        p.state())
        path = p.send(cmd="revealed")["revealed"][-1]
        self.assertEqual(os.path.dirname(path), self.desktop)
        self.assertEqual(sorted(os.listdir(self.desktop)),
                         sorted(os.path.basename(f) for f in glob.glob(self.desktop + "/*.txt")),
                         "no temporary file stays")
        said = SAVED_TITLE + " — روی دسکتاپ: " + os.path.basename(path)
        self.assertTrue(wait_for(lambda: p.text("snackText") == said, 3), p.text("snackText"))
        self.assertEqual((p.text("statusTitle"), p.text("statusText")), card)
        p.screenshot(picture)
        with open(path, encoding="utf-8") as f:
            return f.read()

    def assert_whole_and_secret_free(self, text, secrets):
        for title in SECTIONS:
            self.assertIn("== %s ==" % title, text)
        found = sorted(s for s in secrets if s in text)
        self.assertEqual(found, [], "secrets in the report")

    def test_the_report_while_connected_and_after_a_failed_connect(self):
        p = self.program
        p.start({"TARVOLO_DESKTOP_FOLDER": self.desktop})
        codes = []  # the SMS code the sign-up typed
        ask = self.server.sms_code
        self.server.sms_code = lambda mobile: codes.append(ask(mobile)) or codes[-1]
        try:
            p.sign_up(MOBILE, pin=PIN)
        finally:
            self.server.sms_code = ask
        code = codes[-1]
        self.assertTrue(code)
        self.assertTrue(take_trial(p))
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "اتصال...", 10), p.state())
        # A report during the connect: written while it goes on.
        started = time.monotonic()
        p.click("reportLink")
        self.assertTrue(wait_for(lambda: len(p.send(cmd="revealed")["revealed"]) == 1, 20))
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(p.text("statePill"), "اتصال...", "the connect did not wait for it")
        with open(p.send(cmd="revealed")["revealed"][0], encoding="utf-8") as f:
            self.assertIn("Phase: Connecting", f.read())
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل", 90), p.state())
        conf = glob.glob(os.path.join(self.program.folders["programdata"], "**", "Tarvolo.conf"),
                         recursive=True)
        self.assertEqual(len(conf), 1, "the tunnel's configuration")
        with open(conf[0]) as f:
            secrets = self.secrets(code, f.read())
        self.assertIsNone(p.item("failureReportLink"), "no failure: the link is in the header only")

        text = self.press_and_read("reportLink", 2, "report-connected.png")
        self.assert_whole_and_secret_free(text, secrets)
        self.assertIn("Phase: Connected", text)
        self.assertIn("Mobile number: 09•••••••39", text)
        self.assertRegex(text, r"Tunnel service: 4\s+RUNNING")
        self.assertRegex(text, r"Last handshake: \d+ s ago")
        self.assertIn("connect: began", text)
        self.assertRegex(text, r"connect: connected to \S+")
        self.assertIn("Ping: ", text)
        self.assertIn("BYPASS_READY_V106", text, "the log's tail")

        # The panel refuses the configurations: the connect fails.
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "آماده", 30), p.state())
        self.server.control("/__test/fault", {
            "path": "/api/wireguard-config", "kind": "json",
            "body": {"ok": False, "error": "no_servers", "message": "سرویس موقتاً در دسترس نیست"}})
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statusTitle") == "اتصال ناموفق", 60), p.state())
        self.assertTrue(p.item("failureReportLink"), "the link beside the failure")
        p.screenshot("report-failure-link.png")

        text = self.press_and_read("failureReportLink", 3, "report-after-failure.png")
        self.assertTrue(p.item("failureReportLink"), "the failure is still shown")
        self.assert_whole_and_secret_free(text, secrets)
        self.assertIn("Phase: Idle", text)
        self.assertIn("connect: failed: ", text)
        self.assertIn("stop: asked for", text)

        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p), [])


if __name__ == "__main__":
    unittest.main()
