"""The window driver, from outside the program: the real Tarvolo runs
offscreen in the client machine of the test bed (this script runs there
too), and is worked only through the driver's socket on loopback."""
import json
import os
import socket
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ["TARVOLO_PROGRAM"]
PORT = 47613
PANEL_UNREACHABLE = "ارتباط با پنل برقرار نشد."


class Driver:
    def __init__(self, port):
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.reader = self.sock.makefile("r", encoding="utf-8")

    def send(self, **request):
        self.sock.sendall((json.dumps(request) + "\n").encode())
        return json.loads(self.reader.readline())

    def state(self):
        return self.send(cmd="state")["state"]

    def item(self, name):
        return next((i for i in self.send(cmd="items")["items"] if i["name"] == name), None)

    def close(self):
        self.reader.close()
        self.sock.close()


def wait_for(check, seconds=15):
    """The check's first true value; a wait that runs out fails here."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    value = check()
    if not value:
        raise AssertionError("waited %ss in vain" % seconds)
    return value


class DriverTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory()
        folders = {}
        for name in ("local", "winsim", "data", "runtime", "programdata"):
            folders[name] = os.path.join(cls.home.name, name)
            os.makedirs(folders[name], mode=0o700)
        cls.env = env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
                   TARVOLO_DRIVER_PORT=str(PORT), LOCALAPPDATA=folders["local"],
                   ProgramData=folders["programdata"],
                   TARVOLO_DRIVER_SHOTS=os.path.join(cls.home.name, "shots"),
                   WINSIM_STATE=folders["winsim"], XDG_DATA_HOME=folders["data"],
                   XDG_RUNTIME_DIR=folders["runtime"])
        cls.program = subprocess.Popen([PROGRAM], env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
        cls.driver = Driver(PORT)
        # The start-up settles: the panel is out of reach here, which the
        # metadata request ends by showing.
        wait_for(lambda: cls.driver.item("loginButton"))
        wait_for(lambda: cls.driver.state()["offline"], 30)

    @classmethod
    def tearDownClass(cls):
        cls.driver.close()
        if cls.program.poll() is None:
            cls.program.kill()
        cls.program.wait()
        cls.program.stdout.close()
        cls.home.cleanup()

    def test_1_state_shows_the_screen_and_no_secret(self):
        state = self.driver.state()
        self.assertEqual(state["loginStep"], "Mobile")
        self.assertFalse(state["signedIn"])
        for secret in ("token", "setupToken", "mobileInput", "passwordInput", "codeInput",
                       "pinInput", "pinConfirmInput"):
            self.assertNotIn(secret, state)

    def test_2_items_carry_names_texts_and_geometry(self):
        button = self.driver.item("loginButton")
        self.assertEqual(button["text"], "ادامه")
        self.assertTrue(button["enabled"])
        self.assertGreater(button["width"], 300)
        self.assertIsNone(self.driver.item("passwordField"), "hidden items are not listed")

    def test_3_typing_reaches_the_field_and_enter_sends_nothing(self):
        answer = self.driver.send(cmd="type", name="mobileField", text="۰۹۱۲۳۴۵۶۷۸۹")
        self.assertTrue(answer["ok"], answer)
        # The number reached the field; the driver shows only its ends.
        self.assertEqual(self.driver.item("mobileField")["text"], "۰۹•••••••۸۹")
        before = self.driver.state()
        self.assertTrue(self.driver.send(cmd="key", key="Return")["ok"])
        time.sleep(0.5)
        after = self.driver.state()
        self.assertFalse(after["busy"])
        self.assertEqual((after["statusTitle"], after["statusText"]),
                         (before["statusTitle"], before["statusText"]))
        self.assertFalse(self.driver.send(cmd="key", key="NoSuchKey")["ok"])

    def test_4_a_hidden_item_cannot_be_clicked(self):
        answer = self.driver.send(cmd="click", name="passwordField")
        self.assertFalse(answer["ok"])
        self.assertIn("passwordField", answer["error"])
        self.assertFalse(self.driver.send(cmd="nonsense")["ok"])

    def test_5_a_click_works_the_button_as_a_user_would(self):
        self.assertTrue(self.driver.send(cmd="click", text="ادامه")["ok"])
        # The sign-in runs and, with no panel in reach, says so.
        wait_for(lambda: self.driver.state()["statusText"] == PANEL_UNREACHABLE)
        state = self.driver.state()
        self.assertEqual((state["statusText"], state["loginStep"], state["busy"]),
                         (PANEL_UNREACHABLE, "Mobile", False))

    def test_6_a_screenshot_is_a_png_written_only_in_its_folder(self):
        shots = os.path.join(self.home.name, "shots")
        for name in ("shot.png", os.path.join(shots, "deeper", "shot.png")):
            answer = self.driver.send(cmd="screenshot", file=name)
            self.assertTrue(answer["ok"], answer)
            with open(answer["file"], "rb") as picture:
                self.assertEqual(picture.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(answer["file"], os.path.join(shots, "deeper", "shot.png"))
        outside = os.path.join(self.home.name, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(shots, "link"))
        for name in (os.path.join(self.home.name, "elsewhere.png"), "../elsewhere.png",
                     os.path.join(shots, "..", "elsewhere.png"), "link/shot.png", "/tmp/x.png",
                     shots):
            answer = self.driver.send(cmd="screenshot", file=name)
            self.assertFalse(answer["ok"], name)
        self.assertEqual(os.listdir(outside), [])
        self.assertFalse(os.path.exists(os.path.join(self.home.name, "elsewhere.png")))

    def test_7_a_driver_port_that_is_not_a_port_ends_the_start(self):
        for port in ("0", "65536", "-1", "abc", "4761x", " 47613", "99999999999"):
            result = subprocess.run([PROGRAM], env=dict(self.env, TARVOLO_DRIVER_PORT=port),
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 1, port)
            self.assertIn("TARVOLO_DRIVER_PORT is not a port", result.stderr, port)

    def test_8_close_goes_through_the_close_guard_and_ends_the_program(self):
        self.assertTrue(self.driver.send(cmd="close")["ok"])
        self.assertEqual(self.program.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
