"""The Windows program with its window driver, under wine, worked exactly as
the Linux journeys work the Linux build: the signed-out screen's picture;
sign-up against the development panel over HTTPS through Qt's Windows TLS;
code, PIN and trial; the store under the system's data protection and the
same account signed in after a restart; then the power button, up to the
first thing wine cannot give (no WireGuard, no PowerShell), which the
program must say in Persian and leave nothing half-done; and the support
report, written to the user's Desktop as Windows names it, with every
section, Windows' own description and no secret of the account.

    tools/wine-run --around python3 tests/windows/program_journey.py STAGE DEVPANEL PICTURES

STAGE: the installed test build (Tarvolo.exe and its runtime); DEVPANEL:
the Linux development panel; PICTURES: where the pictures go."""
import glob
import hashlib
import json
import ntpath
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
import e2e_support  # noqa: E402
from e2e_support import Program, take_trial, wait_until  # noqa: E402
from report_test import SAVED_TITLE, SECTIONS, forms  # noqa: E402

WINE = os.environ["WINE"]
PREFIX = os.environ["WINEPREFIX"]
PROTECTED = "protected:v1:"  # the store's marker of a value under the system's data protection


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def windows_path(path):
    """A Linux path as wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def trust_in_wine_store(ca_file, folder):
    """Puts the panel's authority into the prefix's certificate store (the
    user's trusted roots), as an administrator deploys one on Windows.

    The program also names it in its settings, as on Linux; Windows builds
    the chain to such an extra authority by itself, but wine's chain engine
    does not look in the extra store Qt hands it (the handshake fails with
    "The issuer certificate could not be found"), so under wine the
    authority must also be one of the system's."""
    with open(ca_file) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    # A stored certificate: its properties, here only the encoded
    # certificate (property 32), each as id, 1, length, bytes.
    blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + \
        len(der).to_bytes(4, "little") + der
    key = ("HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\"
           "Certificates\\" + hashlib.sha1(der).hexdigest().upper())
    path = os.path.join(folder, "panel-authority.reg")
    with open(path, "w") as f:
        f.write('REGEDIT4\n\n[%s]\n"Blob"=hex:%s\n' % (key, ",".join("%02x" % b for b in blob)))
    # reg.exe can leave the prefix's helpers holding its output: none is
    # kept, and the import is read back instead.
    subprocess.run([WINE, "reg", "import", windows_path(path)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    shown = subprocess.run([WINE, "reg", "query", key.replace("HKEY_CURRENT_USER", "HKCU")],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if "Blob" not in shown.stdout:
        raise RuntimeError("the panel's authority is not in wine's certificate store")


class LoopbackPanel:
    """The development panel on loopback, with two servers that no tunnel
    reaches (wine has no WireGuard)."""

    def __init__(self, program, state):
        os.makedirs(state, exist_ok=True)
        self.port = free_port()
        self.url = "https://127.0.0.1:%d" % self.port
        servers = os.path.join(state, "servers.json")
        with open(servers, "w") as f:
            json.dump([{"id": "fra", "name": "Frankfurt", "endpoint": "198.18.9.1:51820",
                        "public_key": "x" * 43 + "=", "exit_ip": "198.18.9.1",
                        "subnet": "198.19.109.0/24", "dns": "198.19.109.1"}], f)
        self.log = open(os.path.join(state, "panel.log"), "w")
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:%d" % self.port, "--name", "127.0.0.1",
             "--state", state, "--servers", servers],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.ca = None
        for line in self.process.stdout:
            if line.startswith("ca: "):
                self.ca = line[4:].strip()
                break
        if not self.ca:
            raise RuntimeError("the development panel did not start")
        self.context = ssl.create_default_context(cafile=self.ca)

    def control(self, path, body=None):
        request = urllib.request.Request(self.url + path)
        if body is not None:
            request.data = json.dumps(body).encode()
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, context=self.context, timeout=10) as answer:
            return json.loads(answer.read() or b"{}")

    def sms_code(self, mobile):
        return self.control("/__test/sms?mobile=" + mobile).get("code", "")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.log.close()


class WineProgram(Program):
    """The Windows build under wine, in the test's wine prefix, with the
    panel's authority trusted through the settings file beside it."""

    def __init__(self, stage, panel, home, shots):
        super().__init__(home, panel, free_port(), program=os.path.join(stage, "Tarvolo.exe"),
                         shots=shots)

    def use_panel(self, url=None):
        before = super().use_panel(url)
        with open(self.settings_file()) as f:
            settings = json.load(f)
        settings["trusted_ca_file"] = windows_path(self.panel.ca)
        with open(self.settings_file(), "w") as f:
            json.dump(settings, f)
        return before

    def start(self, extra_env=None):
        # Qt Quick's software renderer is chosen by tools/wine-run, in the
        # prefix (wine hands no QT_* variable on).
        env = dict(os.environ, TARVOLO_DRIVER_PORT=str(self.port),
                   TARVOLO_DRIVER_SHOTS=windows_path(self.shots))
        env.update(extra_env or {})
        self.output = open(os.path.join(self.home, "program.log"), "a")
        self.process = subprocess.Popen([WINE, self.program], env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 120  # wine's first start of a prefix is slow
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=120)
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("the program's driver did not answer:\n" + self.output_tail())
                time.sleep(0.2)
        self.reader = self.sock.makefile("r", encoding="utf-8")
        wait_until(lambda: self.item("loginButton") or self.item("powerButton"), 60,
                   what="the first screen")

    def store(self):
        found = glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Roaming",
                                       "Tarvolo", "store.json"))
        if not found:
            raise AssertionError("no store was written in the user's AppData")
        with open(found[0]) as f:
            return json.load(f)["values"]


def main():
    stage, devpanel, pictures = sys.argv[1:4]
    os.makedirs(pictures, exist_ok=True)
    home = tempfile.mkdtemp(prefix="tarvolo-wine-journey.")
    panel = LoopbackPanel(devpanel, os.path.join(home, "panel"))
    program = WineProgram(stage, panel, os.path.join(home, "program"), pictures)
    settings = program.use_panel()
    trust_in_wine_store(panel.ca, home)
    failed = []

    def step(what, check):
        try:
            check()
            print("ok: " + what, flush=True)
        except Exception as error:  # one step's failure; the next steps still run where they can
            print("FAILED: %s: %s" % (what, error), flush=True)
            failed.append(what)
            raise

    try:
        step("the program starts under wine", program.start)
        step("a picture of the signed-out screen",
             lambda: program.screenshot(windows_path(os.path.join(pictures, "signed_out.png"))))
        mobile = "09121234567"
        step("sign-up over HTTPS with the Windows TLS backend: number, code, PIN",
             lambda: program.sign_up(mobile))
        step("the trial", lambda: take_trial(program) or (_ for _ in ()).throw(
            AssertionError("no subscription after the trial: " + program.state()["statusText"])))
        program.screenshot(windows_path(os.path.join(pictures, "signed_in_trial.png")))

        def store_protected():
            values = program.store()
            token = values.get("token", "")
            if not (isinstance(token, str) and token.startswith(PROTECTED)):
                raise AssertionError("the token is not kept under data protection: %r"
                                     % token[:12])
            tokens = panel.control("/__test/record?mobile=" + mobile).get("tokens", [])
            text = json.dumps(values)
            if any(t in text for t in tokens):
                raise AssertionError("the store holds the session token in the clear")
        step("the store under the system's data protection", store_protected)

        def restart_keeps_account():
            if program.close() != 0:
                raise AssertionError("the program did not end cleanly")
            program.start()
            wait_until(lambda: program.state()["signedIn"] and program.state()["hasSub"], 60,
                       what="the same account signed in after a restart")
        step("a restart keeps the account", restart_keeps_account)

        def power_button():
            def pair_of(state):
                return (state["busy"], state["powerState"], state["statusTitle"],
                        state["statusText"])
            # The pair before the press, so that a connect that fails before
            # the first look below is still seen to have ended.
            seen = [pair_of(program.state())]
            program.click("powerButton")
            # The connect runs, then ends on a failure's pair, which the
            # screen shows until something else is said.
            failure = None
            deadline = time.monotonic() + 240
            while failure is None and time.monotonic() < deadline:
                state = program.state()
                pair = pair_of(state)
                if seen[-1] != pair:
                    seen.append(pair)
                    print("  seen: %r" % (pair,), flush=True)
                if state.get("connected"):
                    raise AssertionError("connected without WireGuard: %r" % (pair,))
                if len(seen) > 1 and not state["busy"] and state["powerState"] != "Connecting":
                    failure = state  # the connect has ended
                time.sleep(0.1)
            # Where the connect stopped, as the program wrote it down.
            for log in glob.glob(os.path.join(PREFIX, "drive_c", "ProgramData", "Tarvolo", "*.log")):
                with open(log, errors="replace") as f:
                    print("  %s (its end):\n%s" % (os.path.basename(log), f.read()[-2000:]),
                          flush=True)
            if failure is None:
                raise AssertionError("the connect did not end: %r" % seen)
            # What the connect said on its way, in Persian: its failure's
            # pair, which what the account's check says next may replace.
            said = [title for busy, phase, title, text in seen[1:]]
            program.screenshot(windows_path(os.path.join(pictures, "power_without_wireguard.png")))
            print("  the power button ends with: %s / %s" % (failure["statusTitle"],
                                                          failure["statusText"]), flush=True)
            if not all(any("\u0600" <= c <= "\u06ff" for c in title) for title in said):
                raise AssertionError("the connect's end is not said in Persian: %r" % said)
        step("the power button says in Persian what wine cannot give", power_button)

        def nothing_half_done():
            folders = glob.glob(os.path.join(PREFIX, "drive_c", "ProgramData", "Tarvolo", "*.conf"))
            if folders:
                raise AssertionError("a tunnel configuration was left: %s" % folders)
            services = subprocess.run([WINE, "sc", "query", "WireGuardTunnel$Tarvolo"],
                                      capture_output=True, text=True).stdout
            if "RUNNING" in services or "PENDING" in services:
                raise AssertionError("a tunnel service was left: %s" % services)
        step("nothing is left half-done", nothing_half_done)

        def support_report():
            before = len(program.send(cmd="revealed")["revealed"])
            card = (program.state()["statusTitle"], program.state()["statusText"])
            program.click("reportLink")
            wait_until(lambda: len(program.send(cmd="revealed")["revealed"]) > before, 30,
                       what="the report shown in the user's shell")
            shown = program.send(cmd="revealed")["revealed"][-1]
            if not re.match(r"^C:\\users\\[^\\]+\\Desktop\\tarvolo-report-[0-9-]+\.txt$",
                            shown, re.I):
                raise AssertionError("not a report on the user's Desktop: %r" % shown)
            local = os.path.join(PREFIX, "drive_c", *shown[3:].split("\\"))
            with open(local, encoding="utf-8") as f:
                text = f.read()
            # The outcome is in the snack; the card keeps its pair.
            said = SAVED_TITLE + " — روی دسکتاپ: " + ntpath.basename(shown)
            wait_until(lambda: program.text("snackText") == said, 10,
                       what="the snack saying where the report went",
                       seen=lambda: program.text("snackText"))
            program.screenshot(windows_path(os.path.join(pictures, "support_report.png")))
            state = program.state()
            print("  the report: %s (%d bytes); the status line: %s / %s"
                  % (shown, len(text.encode()), state["statusTitle"], state["statusText"]),
                  flush=True)
            if (state["statusTitle"], state["statusText"]) != card:
                raise AssertionError("the report changed the status card: %r, was %r"
                                     % ((state["statusTitle"], state["statusText"]), card))
            missing = [t for t in SECTIONS if "== %s ==" % t not in text]
            if missing:
                raise AssertionError("sections missing: %r" % missing)
            system = text.split("== System ==", 1)[1].split("\n== ", 1)[0]
            if "Windows" not in system:
                raise AssertionError("the System section does not name Windows")
            tokens = panel.control("/__test/record?mobile=" + mobile).get("tokens", [])
            secrets = {f for value in tokens + [mobile, "+98" + mobile[1:], mobile[1:], "1234"]
                       for f in forms(value)}
            found = sorted(x for x in secrets if x in text)
            if found:
                raise AssertionError("secrets in the report: %r" % found)
            leftovers = [n for n in os.listdir(os.path.dirname(local)) if n.endswith(".part")]
            if leftovers:
                raise AssertionError("temporary files stay: %r" % leftovers)
            print("  its beginning:\n" + text[:3000], flush=True)
        step("the support report on the Desktop, without a secret", support_report)
        step("the window closes and the program ends",
             lambda: program.close() == 0 or (_ for _ in ()).throw(AssertionError("exit code")))
    except Exception:
        print(program.output_tail(), flush=True)
    finally:
        if program.process and program.process.poll() is None:
            program.kill()
        program.restore_settings(settings)
        panel.close()
        if not os.environ.get("TARVOLO_KEEP_JOURNEY"):
            shutil.rmtree(home, ignore_errors=True)
        else:
            print("kept: " + home)
    print("%d step(s) failed" % len(failed) if failed else "every step passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
