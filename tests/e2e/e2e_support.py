"""What the end-to-end journeys share: the server machine of the test bed
with two real WireGuard servers and the development panel issuing their
configurations, and the real Tarvolo program in the client machine, worked
only through its window driver. Runs inside the client machine (testbed exec
client); the server machine is reached through the test bed's own command."""
import json
import os
import shutil
import signal
import socket
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESTBED = os.path.join(ROOT, "tools", "testbed", "testbed")
SERVER_ADDRESS = "198.18.1.2"
SERVERS = [
    {"id": "fra", "name": "Frankfurt", "interface": "tve1", "port": 51841, "subnet": "198.19.101"},
    {"id": "ams", "name": "Amsterdam", "interface": "tve2", "port": 51842, "subnet": "198.19.102"},
]


def run(*args, check=True, timeout=60):
    result = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(args), result.stderr.strip()))
    return result


def testbed(*args, **kwargs):
    return run(TESTBED, *args, **kwargs)


def wait_for(check, seconds=30, step=0.1):
    """The check's first true value within the time, else its last value:
    the caller asserts on it."""
    deadline = time.monotonic() + seconds
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def wait_until(check, seconds=30, what="the condition", step=0.1, seen=None):
    """As wait_for, but a wait that runs out fails where it stands, saying
    what it waited for and what it saw (`seen()`, else the check's last
    value)."""
    value = wait_for(check, seconds, step)
    if not value:
        raise AssertionError("waited %ss in vain for %s; saw %r"
                             % (seconds, what, seen() if seen else value))
    return value


# What the program promises, in seconds, for the waits that follow its
# promises; each adds the headroom a busy machine needs for the child
# processes the promise includes (a tool call of the Windows profile is a
# fraction of a second on a quiet machine, several on a loaded one).
WATCH_PERIOD = 6
# An outside stop is recovered at the earliest on the second failed tick of
# the watch and no later than the third; each tick asks the service
# manager once.
RECOVERY_BEGINS_WITHIN = 3 * WATCH_PERIOD + 12
# The network follower moves the routes at its next look, within one watch
# period, through the warm PowerShell.
NETWORK_FOLLOWED_WITHIN = WATCH_PERIOD + 9


class ServerSide:
    """Two WireGuard servers and the development panel in the server machine;
    the panel adds each client key as a peer of the servers' interfaces."""

    def __init__(self, port, state_dir, shaped=False):
        """`shaped`: the servers listen behind the test bed's link shaper
        (testbed link ...)."""
        self.port = port
        self.url = "https://%s:%d" % (SERVER_ADDRESS, port)
        self.state = state_dir
        servers = []
        for server in SERVERS:
            key = testbed("wg-server", "up", server["interface"], str(server["port"]),
                          server["subnet"] + ".1/24", *(["shaped"] if shaped else [])
                          ).stdout.strip()
            servers.append({"id": server["id"], "name": server["name"],
                            "endpoint": "%s:%d" % (SERVER_ADDRESS, server["port"]),
                            "public_key": key, "exit_ip": server["subnet"] + ".1",
                            "subnet": server["subnet"] + ".0/24",
                            "interface": server["interface"],
                            # The DNS server at the server's end of the
                            # tunnel, as real services give it.
                            "dns": server["subnet"] + ".1"})
        servers_file = os.path.join(state_dir, "servers.json")
        with open(servers_file, "w") as f:
            json.dump(servers, f)
        self.log = open(os.path.join(state_dir, "panel.log"), "w")
        self.panel = subprocess.Popen(
            [TESTBED, "exec", "server", os.path.join(ROOT, "build", "default", "bin", "tarvolo-devpanel")
             if not os.environ.get("TARVOLO_DEVPANEL") else os.environ["TARVOLO_DEVPANEL"],
             "--listen", "0.0.0.0:%d" % port, "--name", SERVER_ADDRESS, "--name", "127.0.0.1",
             "--state", state_dir, "--servers", servers_file],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.ca = None
        for line in self.panel.stdout:
            if line.startswith("ca: "):
                self.ca = line[4:].strip()
                break
        if not self.ca:
            raise RuntimeError("the development panel did not start")

    def last_request(self, path):
        """The body of the last request the panel had for `path`, {} when none."""
        answer = self.control("/__test/last?path=" + path)
        return json.loads(answer["body"]) if answer.get("ok") and answer.get("body") else {}

    def control(self, path, body=None):
        """A call of the panel's loopback test endpoint, from the server machine."""
        args = ["exec", "server", "curl", "-s", "--cacert", self.ca,
                "https://127.0.0.1:%d%s" % (self.port, path)]
        if body is not None:
            args += ["-H", "Content-Type: application/json", "--data", json.dumps(body)]
        return json.loads(testbed(*args).stdout or "{}")

    def sms_code(self, mobile):
        return self.control("/__test/sms?mobile=" + mobile).get("code", "")

    def close(self):
        self.panel.terminate()
        try:
            self.panel.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.panel.kill()
            self.panel.wait()
        self.panel.stdout.close()
        self.log.close()
        for server in SERVERS:
            testbed("wg-server", "down", server["interface"], check=False)


class Program:
    """The real Tarvolo in this machine, offscreen, with its own data folders
    and a settings file for the panel, worked through its driver."""

    def __init__(self, home, panel, port, program=None, display=False, shots=None):
        self.home = home
        self.shots = shots or home  # the only folder the driver writes pictures to
        self.port = port
        self.program = program or os.environ.get(
            "TARVOLO_PROGRAM", os.path.join(ROOT, "build", "default", "bin", "Tarvolo"))
        self.folders = {}
        for name in ("local", "winsim", "data", "runtime", "programdata"):
            self.folders[name] = os.path.join(home, name)
            os.makedirs(self.folders[name], mode=0o700, exist_ok=True)
        self.panel = panel
        self.before = None  # the machine before the first start
        self.process = None
        self.sock = None

    def settings_file(self):
        return os.path.join(os.path.dirname(self.program), "tarvolo-settings.json")

    def use_panel(self, url=None):
        """Points the program at the panel (or at URL, where no panel may
        answer) through the settings file beside it (the program reads no
        other); gives what to put back."""
        path = self.settings_file()
        try:
            with open(path) as f:
                before = f.read()
        except OSError:
            before = None
        url = url or self.panel.url
        with open(path, "w") as f:
            json.dump({"panel_base_url": url, "site_base_url": url,
                       "trusted_ca_file": self.panel.ca}, f)
        return before

    def restore_settings(self, before):
        if before is None:
            os.remove(self.settings_file())
        else:
            with open(self.settings_file(), "w") as f:
                f.write(before)

    def start(self, extra_env=None):
        if self.process and self.process.poll() is None:
            self.kill()  # a failed step left it running: it holds the driver's port
        if self.before is None:
            # Windows always has a resolver policy table, empty or not.
            rules = os.path.join(self.folders["winsim"], "nrpt.json")
            if not os.path.exists(rules):
                with open(rules, "w") as f:
                    f.write("[]")
            self.before = machine_snapshot(self.folders["winsim"])
        env = dict(os.environ, TARVOLO_DRIVER_PORT=str(self.port), TARVOLO_DRIVER_SHOTS=self.shots,
                   LOCALAPPDATA=self.folders["local"], WINSIM_STATE=self.folders["winsim"],
                   ProgramData=self.folders["programdata"],
                   XDG_DATA_HOME=self.folders["data"], XDG_RUNTIME_DIR=self.folders["runtime"])
        if not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
            env.update(QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")
        env.update(extra_env or {})
        self.output = open(os.path.join(self.home, "program.log"), "a")
        self.process = subprocess.Popen([self.program], env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=60)
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise RuntimeError("the program's driver did not answer")
                time.sleep(0.1)
        self.reader = self.sock.makefile("r", encoding="utf-8")
        wait_until(lambda: self.item("loginButton") or self.item("powerButton"),
                   what="the first screen")

    def pages_opened(self):
        """The web pages the program asked the browser to open (secret
        parameters masked)."""
        return self.send(cmd="pages")["pages"]

    def send(self, **request):
        self.sock.sendall((json.dumps(request) + "\n").encode())
        line = self.reader.readline()
        if not line:
            raise RuntimeError("the program's driver went away (exit code %r); its output ends:\n%s"
                               % (self.process.poll(), self.output_tail()))
        answer = json.loads(line)
        if not answer.get("ok"):
            raise RuntimeError("driver refused %r: %s" % (request, answer.get("error")))
        return answer

    def output_tail(self, lines=40):
        try:
            with open(os.path.join(self.home, "program.log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def log_count(self, text):
        """How many lines of the program's output hold `text`."""
        try:
            with open(os.path.join(self.home, "program.log"), errors="replace") as f:
                return sum(text in line for line in f)
        except OSError:
            return 0

    def state(self):
        return self.send(cmd="state")["state"]

    def items(self):
        return self.send(cmd="items")["items"]

    def item(self, name):
        return next((i for i in self.items() if i["name"] == name), None)

    def text(self, name):
        found = self.item(name)
        return found["text"] if found else None

    def click(self, name):
        self.send(cmd="click", name=name)

    def type(self, name, text):
        self.send(cmd="type", name=name, text=text)

    def screenshot(self, path):
        time.sleep(0.5)  # the screen's animations end
        return self.send(cmd="screenshot", file=path)["file"]

    def disconnect_driver(self):
        if self.sock:
            self.reader.close()
            self.sock.close()
            self.sock = None

    def close(self, timeout=60):
        """The close button, through the close guard; gives the exit code."""
        self.send(cmd="close")
        code = self.process.wait(timeout=timeout)
        self.disconnect_driver()
        self.output.close()
        return code

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        self.disconnect_driver()
        self.output.close()

    def store(self):
        """The local store's keys (values of secrets stay protected)."""
        path = os.path.join(self.folders["data"], "Tarvolo", "store.json")
        with open(path) as f:
            return json.load(f)["values"]

    def assert_labelled(self, *fields):
        """Each field, holding text, still shows its label."""
        for field, label in fields:
            shown = self.item(field + "Label")
            if not (shown and shown["visible"] and shown["text"] == label):
                raise AssertionError("the label of %s is not shown: %r" % (field, shown))

    def sign_up(self, mobile, pin="1234", shots=None):
        """Number, SMS code and a new PIN, as a user types them."""
        self.type("mobileField", mobile)
        self.assert_labelled(("mobileField", "شماره موبایل"))
        self.click("loginButton")
        wait_until(lambda: self.state()["loginStep"] == "Otp", what="the code step",
                   seen=self.state)
        if shots:
            shots("code")
        code = self.panel.sms_code(mobile)
        self.type("codeField", code)
        self.assert_labelled(("codeField", "کد پیامک"))
        if self.text("codeField") != "\u2022" * len(code):
            raise AssertionError("the driver tells the SMS code: %r" % self.text("codeField"))
        self.click("loginButton")
        wait_until(lambda: self.state()["loginStep"] == "SetPin", what="the PIN step",
                   seen=self.state)
        if shots:
            shots("pin")
        self.type("pinField", pin)
        self.type("pinConfirmField", pin)
        self.assert_labelled(("pinField", "رمز جدید ۴ رقمی"), ("pinConfirmField", "تکرار رمز"))
        self.click("loginButton")
        wait_until(lambda: self.state()["signedIn"] and not self.state()["busy"],
                   what="the signed-in screen",
                   seen=self.state)


def secrets_shown(program, mobile):
    """The account's session tokens that the driver's answers carry anywhere:
    empty when none does."""
    tokens = program.panel.control("/__test/record?mobile=" + mobile).get("tokens", [])
    if not tokens:
        raise AssertionError("the panel holds no session for " + mobile)
    answers = json.dumps([program.state(), program.items()], ensure_ascii=False)
    return [token for token in tokens if token in answers]


def take_trial(program):
    """The trial button, once the account's check has offered it; waits for
    the subscription it brings."""
    if not wait_for(lambda: program.item("trialButton"), 30):
        raise RuntimeError("no trial offered: %s" % program.state()["statusText"])
    program.click("trialButton")
    return wait_for(lambda: program.state()["hasSub"] and not program.state()["busy"], 30)


class AddressEcho:
    """A service on every host of the test bed's internet (port 8080 of the
    network machine) that answers each connection with the address it came
    from: the tunnel's address when the traffic went through the tunnel, the
    client machine's own when it left over the physical network."""

    PORT = 8080
    SERVER = r"""
import socketserver
class Echo(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.sendall((self.client_address[0] + "\n").encode())
socketserver.ThreadingTCPServer.allow_reuse_address = True
server = socketserver.ThreadingTCPServer(("0.0.0.0", %d), Echo)
print("listening", flush=True)
server.serve_forever()
""" % PORT

    def __init__(self):
        self.process = subprocess.Popen([TESTBED, "exec", "net", "python3", "-c", self.SERVER],
                                        stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "listening":
            raise RuntimeError("the address echo did not start")

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def seen_from(address, timeout=10):
    """The address the internet host at ADDRESS sees this machine's traffic
    come from, or "" when it cannot be reached within `timeout` seconds."""
    try:
        with socket.create_connection((address, AddressEcho.PORT), timeout=timeout) as s:
            s.settimeout(timeout)
            return s.makefile("r").readline().strip()
    except OSError:
        return ""


def tunnel_handshake_age():
    """Seconds since the tunnel's last handshake, or None without one."""
    result = run("wg", "show", "Tarvolo", "latest-handshakes", check=False)
    fields = result.stdout.split()
    if result.returncode != 0 or len(fields) < 2 or fields[1] == "0":
        return None
    return time.time() - int(fields[1])


def look_up(name):
    """The first IPv4 address the system resolver gives, as any program gets it."""
    result = run("getent", "ahostsv4", name, check=False, timeout=30)
    return result.stdout.split(" ")[0] if result.returncode == 0 else ""


def routes_to(prefix):
    out = run("ip", "-j", "route", "show", "exact", prefix, check=False).stdout
    return ["%s@%s" % (r.get("gateway", ""), r.get("dev", "")) for r in json.loads(out or "[]")]


def removal_completed(record_path):
    """Whether the stand-ins' service record is of a service marked for
    deletion whose stop has completed."""
    try:
        with open(record_path) as f:
            record = json.load(f)
    except (OSError, ValueError):
        return False
    return bool(record.get("marked_for_delete")) and \
        time.time() >= record.get("stop_pending_until", 0)


def machine_snapshot(winsim_state):
    """What a tunnel run may change on this machine: every route of every
    table, the network interfaces, the stand-ins' services and resolver
    rules (None when the rules' file is missing)."""
    routes = set()
    for family in ("-4", "-6"):
        out = run("ip", "-j", family, "route", "show", "table", "all", check=False).stdout
        for r in json.loads(out or "[]"):
            if r.get("dst", "").startswith(("fe80:", "ff00:")):
                continue  # the kernel's own, made when a link comes up (late, after its checks)
            routes.add("%s %s via %s dev %s table %s" % (
                family, r.get("dst", ""), r.get("gateway", ""), r.get("dev", ""),
                r.get("table", "main")))
    links = {link["ifname"] for link in json.loads(run("ip", "-j", "link", "show").stdout or "[]")}
    services_dir = os.path.join(winsim_state, "services")
    # One record per service; the stand-ins' lock files stay and say nothing.
    # A service marked for deletion whose stop has completed is gone, as the
    # service manager reports it (the stand-in deletes its record at the
    # next look).
    services = {name for name in os.listdir(services_dir) if name.endswith(".json")
                and not removal_completed(os.path.join(services_dir, name))} \
        if os.path.isdir(services_dir) else set()
    try:
        with open(os.path.join(winsim_state, "nrpt.json")) as f:
            rules = json.load(f)
    except FileNotFoundError:
        rules = None
    return {"routes": routes, "interfaces": links, "services": services, "resolver rules": rules}


def clear_machine(program):
    """Removes what a tunnel run left on this machine, compared with the
    machine before the program first started: the tunnel service (through
    the stand-ins, which take its interface and routes with it), then any
    route or interface still added, and the resolver rules. Gives what it
    found; the program must have ended."""
    found = left_behind(program)
    if not found:
        return found
    winsim = program.folders["winsim"]
    env = dict(os.environ, WINSIM_STATE=winsim)
    services = os.path.join(winsim, "services")
    if os.path.isdir(services) and any(n.endswith(".json") for n in os.listdir(services)):
        subprocess.run(["wireguard.exe", "/uninstalltunnelservice", "Tarvolo"], env=env,
                       capture_output=True, timeout=60)
        wait_for(lambda: not machine_snapshot(winsim)["services"] - program.before["services"], 30)
    now = machine_snapshot(winsim)
    for route in sorted(now["routes"] - program.before["routes"]):
        family, dst, _, gateway, _, dev, _, table = route.split(" ")
        args = ["ip", family, "route", "del", dst, "dev", dev, "table", table]
        if gateway:
            args[5:5] = ["via", gateway]
        run(*args, check=False)
    for link in sorted(now["interfaces"] - program.before["interfaces"]):
        run("ip", "link", "del", link, check=False)
    with open(os.path.join(winsim, "nrpt.json"), "w") as f:
        json.dump(program.before["resolver rules"] or [], f)
    # The machine's resolver follows the rules the stand-ins keep.
    subprocess.run(["python3", "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                    "import winsim_network; winsim_network.clear_resolver_rules()",
                    os.path.dirname(shutil.which("sc.exe") or "")],
                   env=env, capture_output=True, timeout=60)
    return found


def end_journey(program):
    """Ends a journey: the program, when a failed step left it running, and
    what its tunnel left on the machine, so that the next journey begins
    from a clean one; what was left is this journey's failure."""
    if program.process and program.process.poll() is None:
        program.kill()
    if program.before is None or wait_for(lambda: not left_behind(program), 10):
        return
    found = clear_machine(program)
    still = left_behind(program)
    raise AssertionError("this journey left %s (removed%s)"
                         % (found, "; still there: %s" % still if still else ""))


def left_behind(program):
    """What a closed tunnel must not leave, compared with the machine before
    the program first started: a list of findings, empty when clean."""
    before = program.before
    if before is None:
        raise AssertionError("no snapshot: the program never started")
    now = machine_snapshot(program.folders["winsim"])
    found = []
    for kind in ("routes", "interfaces", "services"):
        found += ["%s added: %s" % (kind, item) for item in sorted(now[kind] - before[kind])]
        found += ["%s gone: %s" % (kind, item) for item in sorted(before[kind] - now[kind])]
    if now["resolver rules"] is None:
        found.append("the resolver rules' file is missing")
    elif now["resolver rules"] != before["resolver rules"]:
        found.append("resolver rules: %s" % json.dumps(now["resolver rules"]))
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind(("127.0.0.1", 53))
    except OSError:
        found.append("something on 127.0.0.1:53")
    finally:
        probe.close()
    return found
