"""The service manager of the stand-ins: WireGuard tunnel services kept as
records in the state folder, backed by real wireguard-go interfaces, their
addresses and routes in the current network namespace.

A service passes through the states Windows reports: START_PENDING after an
install (its tunnel comes up only at the end of it, in a detached service
host), RUNNING, STOP_PENDING after a stop or an uninstall (its tunnel is
already down), then STOPPED, or gone when it was marked for deletion. How
long the pending states last is winsim_costs.service_pending."""
import contextlib
import fcntl
import ipaddress
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

import winsim_common as w
import winsim_costs as costs

SERVICE_PREFIX = "WireGuardTunnel$"
# The metric of the endpoint's unreachable route beneath its physical one.
ENDPOINT_FALLBACK_METRIC = "4095"
TUNNEL_NAME = re.compile(r"^[a-zA-Z0-9_=+.-]{1,32}$")


class ServiceError(Exception):
    pass


def _services_dir():
    path = os.path.join(w.state_dir(), "services")
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def _record_path(service):
    # "$" is kept out of file names.
    return os.path.join(_services_dir(), service.replace("$", "_") + ".json")


def load(service):
    """The service's record; None when there is no such service (one marked
    for deletion is gone once its stop has completed)."""
    try:
        with open(_record_path(service)) as f:
            record = json.load(f)
    except FileNotFoundError:
        return None
    if record.get("marked_for_delete") and time.time() >= record.get("stop_pending_until", 0):
        delete(service)
        return None
    return record


@contextlib.contextmanager
def locked(service):
    """Holds the service's lock: its service host, installs, stops and
    uninstalls take turns."""
    with open(_record_path(service) + ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def save(record):
    path = _record_path(record["name"])
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path))
    with os.fdopen(fd, "w") as f:
        json.dump(record, f, indent=1)
    os.replace(tmp, path)


def delete(service):
    try:
        os.remove(_record_path(service))
    except FileNotFoundError:
        pass


def _alive(pid):
    if not pid:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    # A zombie or a reused pid does not count.
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        if fields[0] == "Z":
            return False
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip().startswith("wireguard-go")
    except OSError:
        return False


def is_running(record):
    return _alive(record.get("pid")) and os.path.exists("/sys/class/net/%s" % record["interface"])


STOPPED, START_PENDING, STOP_PENDING, RUNNING = 1, 2, 3, 4
STATE_WORDS = {STOPPED: "STOPPED", START_PENDING: "START_PENDING",
               STOP_PENDING: "STOP_PENDING", RUNNING: "RUNNING"}


def _host_alive(pid):
    if not pid:
        return False
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def state(record):
    """The state the service manager reports for the service now."""
    now = time.time()
    if now < record.get("stop_pending_until", 0):
        return STOP_PENDING
    if now < record.get("start_pending_until", 0) or (
            _host_alive(record.get("host_pid")) and not is_running(record)):
        return START_PENDING
    return RUNNING if is_running(record) else STOPPED


def _end_host(record):
    """Ends a service host that has not brought its tunnel up yet."""
    pid = record.get("host_pid")
    if _host_alive(pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    record["host_pid"] = None


def run(args, check=True):
    result = subprocess.run(args, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise ServiceError("%s: %s" % (" ".join(args), (result.stderr or result.stdout).strip()))
    return result


# --- configuration files -----------------------------------------------------

def parse_config(text):
    """Reads a WireGuard configuration: the [Interface] and the [Peer]s."""
    interface = None
    peers = []
    current = None
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("[") and line.endswith("]"):
            section = line[1:-1].strip().lower()
            if section == "interface":
                if interface is not None:
                    raise ServiceError("line %d: a second [Interface]" % number)
                interface = current = {}
            elif section == "peer":
                current = {}
                peers.append(current)
            else:
                raise ServiceError("line %d: unknown section [%s]" % (number, section))
            continue
        if current is None or "=" not in line:
            raise ServiceError("line %d: invalid line %r" % (number, raw))
        key, value = line.split("=", 1)
        key = key.strip().lower()
        value = value.strip()
        if key in ("address", "allowedips", "dns"):
            current.setdefault(key, []).extend(v.strip() for v in value.split(",") if v.strip())
        else:
            current[key] = value
    if interface is None:
        raise ServiceError("no [Interface] section")
    if "privatekey" not in interface:
        raise ServiceError("[Interface] has no PrivateKey")
    for peer in peers:
        if "publickey" not in peer:
            raise ServiceError("a [Peer] has no PublicKey")
    for prefix in interface.get("address", []) + [p for peer in peers for p in peer.get("allowedips", [])]:
        try:
            ipaddress.ip_interface(prefix)
        except ValueError:
            raise ServiceError("invalid address %r" % prefix)
    return interface, peers


def wg_setconf_text(interface, peers):
    """The part of the configuration that `wg setconf` takes."""
    lines = ["[Interface]", "PrivateKey = %s" % interface["privatekey"]]
    if "listenport" in interface:
        lines.append("ListenPort = %s" % interface["listenport"])
    for peer in peers:
        lines.append("[Peer]")
        lines.append("PublicKey = %s" % peer["publickey"])
        for key, name in (("presharedkey", "PresharedKey"), ("endpoint", "Endpoint"),
                          ("persistentkeepalive", "PersistentKeepalive")):
            if key in peer:
                lines.append("%s = %s" % (name, peer[key]))
        if peer.get("allowedips"):
            lines.append("AllowedIPs = %s" % ", ".join(peer["allowedips"]))
    return "\n".join(lines) + "\n"


def _endpoint_addresses(endpoint):
    host, _, port = endpoint.rpartition(":")
    host = host.strip("[]")
    try:
        infos = socket.getaddrinfo(host, int(port), type=socket.SOCK_DGRAM)
    except (socket.gaierror, ValueError) as error:
        raise ServiceError("cannot resolve endpoint %s: %s" % (endpoint, error))
    return sorted({info[4][0] for info in infos})


def _physical_route(address):
    """The route the address takes now, before the tunnel exists."""
    out = run(["ip", "-j", "route", "get", address]).stdout
    routes = json.loads(out)
    if not routes:
        raise ServiceError("no route to endpoint %s" % address)
    return routes[0].get("gateway"), routes[0]["dev"]


def _tunnel_routes(prefix):
    """Routes for one AllowedIPs entry. A /0 is installed as its two halves,
    which cover the same addresses without replacing the default route."""
    network = ipaddress.ip_network(prefix, strict=False)
    if network.prefixlen == 0:
        return [str(half) for half in network.subnets(new_prefix=1)]
    return [str(network)]


# --- service life ------------------------------------------------------------

def start(record):
    """Brings the tunnel of a stopped service up. On failure everything made
    so far is removed again and ServiceError raised."""
    name = record["interface"]
    with open(record["config_path"]) as f:
        interface, peers = parse_config(f.read())
    record["routes"] = []
    try:
        endpoint_routes = []
        for peer in peers:
            if "endpoint" in peer:
                for address in _endpoint_addresses(peer["endpoint"]):
                    gateway, dev = _physical_route(address)
                    endpoint_routes.append((address, gateway, dev))

        log = open(os.path.join(w.state_dir(), "%s.wireguard-go.log" % name), "ab")
        child = subprocess.Popen(["wireguard-go", "-f", name], stdout=log, stderr=log,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 env=dict(os.environ, LOG_LEVEL="error"))
        record["pid"] = child.pid
        socket_path = "/var/run/wireguard/%s.sock" % name
        deadline = time.monotonic() + 10
        while not (os.path.exists(socket_path) and os.path.exists("/sys/class/net/%s" % name)):
            if child.poll() is not None:
                raise ServiceError("wireguard-go ended with %d" % child.returncode)
            if time.monotonic() > deadline:
                raise ServiceError("wireguard-go did not create %s" % name)
            time.sleep(0.02)

        fd, keyed = tempfile.mkstemp(dir=w.state_dir(), prefix=".setconf-")
        try:
            with os.fdopen(fd, "w") as f:
                f.write(wg_setconf_text(interface, peers))
            run(["wg", "setconf", name, keyed])
        finally:
            os.remove(keyed)

        run(["ip", "link", "set", "dev", name, "mtu", interface.get("mtu", "1420"), "up"])
        for address in interface.get("address", []):
            run(["ip", "address", "add", address, "dev", name])
        for address, gateway, dev in endpoint_routes:
            host = "%s/%d" % (address, 32 if ":" not in address else 128)
            via = ["via", gateway] if gateway else []
            run(["ip", "route", "replace", host] + via + ["dev", dev])
            record["routes"].append([host] + via + ["dev", dev])
            # WireGuard's socket is bound to the physical interface: while
            # that has no route to the endpoint, a send fails; it never goes
            # into the tunnel itself. Beneath the endpoint's route, a route
            # that no link takes away keeps it so here.
            unreachable = ["unreachable", host, "metric", ENDPOINT_FALLBACK_METRIC]
            run(["ip", "route", "replace"] + unreachable)
            record["routes"].append(unreachable)
        for peer in peers:
            for prefix in peer.get("allowedips", []):
                for route in _tunnel_routes(prefix):
                    run(["ip", "route", "replace", route, "dev", name])
        if record["routes"]:
            follower = subprocess.Popen(
                [sys.executable, os.path.realpath(__file__), "follow", record["name"]],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            record["follower_pid"] = follower.pid
    except (ServiceError, OSError) as error:
        stop(record)
        raise ServiceError(str(error))
    save(record)


def _end_follower(record):
    pid = record.pop("follower_pid", None)
    if not pid:
        return
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            if b"follow" not in f.read():
                return
        os.kill(pid, signal.SIGKILL)
    except (OSError, ProcessLookupError):
        pass


def _physical_default(family):
    """(gateway, device) of the machine's physical default route of the
    family (4 or 6) now, or None: the route capture's own choice."""
    import winsim_network as network
    links = network._links()
    for line in network.capture_default_routes():
        name, gateway, index = line.split("|")
        if name == "IPv%d" % family and int(index) in links:
            return gateway, links[int(index)]
    return None


def follow(service):
    """The running service keeps its peers' endpoints on the machine's
    physical default route as it changes, as WireGuard's tunnel service does
    on Windows (it binds its socket to the default interface again after
    every route or interface change). It looks when a route or a link
    changes, and ends with the tunnel. An endpoint route that went with its
    link (an adapter that disconnects loses its routes) is made again once a
    default route is back; while none is, it looks every second, so a
    return that no notice told of is seen within one. Without a default
    route the old route stays recorded."""
    monitor = None
    waiting = False  # an endpoint has no way out yet
    try:
        while True:
            changed = False
            if monitor is None:
                monitor = subprocess.Popen(["ip", "monitor", "link", "route"],
                                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           stdin=subprocess.DEVNULL)
                changed = True  # what changed before it listened is looked at once
            ready, _, _ = select.select([monitor.stdout], [], [], 1.0)
            if ready:
                changed = True
                if not os.read(monitor.stdout.fileno(), 65536):
                    # The monitor ended (its socket overran after a freeze):
                    # listen again, and look.
                    monitor.wait()
                    monitor = None
            with locked(service):
                record = load(service)
                if (record is None or record.get("follower_pid") != os.getpid()
                        or not is_running(record)):
                    return
                if changed or waiting:
                    moved, waiting = _move_endpoint_routes(record)
                    if moved:
                        save(record)
    finally:
        if monitor is not None:
            monitor.kill()
            monitor.wait()


def _route_exists(host, gateway, dev):
    out = run(["ip", "-j", "route", "show", "exact", host], check=False).stdout.strip()
    try:
        routes = json.loads(out) if out else []
    except ValueError:
        return False
    return any(route.get("dev") == dev and route.get("gateway") and
               ipaddress.ip_address(route["gateway"]) == ipaddress.ip_address(gateway)
               for route in routes)


def _move_endpoint_routes(record):
    """Puts each endpoint route on the physical default route of its family:
    moved when the default moved, made again when it is missing. Gives
    (whether a route changed, whether an endpoint still waits for a default
    route)."""
    moved = False
    waiting = False
    defaults = {}
    for route in record.get("routes", []):
        host = route[0]
        family = 6 if ":" in host else 4
        if family not in defaults:
            defaults[family] = _physical_default(family)
        if "via" not in route:
            continue
        if defaults[family] is None:
            waiting = True
            continue
        gateway, dev = defaults[family]
        if (route[route.index("via") + 1] == gateway and route[-1] == dev
                and _route_exists(host, gateway, dev)):
            continue
        result = run(["ip", "route", "replace", host, "via", gateway, "dev", dev], check=False)
        if result.returncode == 0:
            route[:] = [host, "via", gateway, "dev", dev]
            moved = True
        else:
            waiting = True
    return moved, waiting


def stop(record):
    """Takes the tunnel down: the process, its interface and its routes."""
    _end_follower(record)
    pid = record.get("pid")
    if _alive(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 3
        while _alive(pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        if _alive(pid):
            os.kill(pid, signal.SIGKILL)
    if os.path.exists("/sys/class/net/%s" % record["interface"]):
        run(["ip", "link", "del", "dev", record["interface"]], check=False)
    for route in record.get("routes", []):
        run(["ip", "route", "del"] + route, check=False)
    record["routes"] = []
    record["pid"] = None
    if load(record["name"]) is not None:
        save(record)


def install_tunnel(config_path):
    base = os.path.basename(config_path)
    if not base.lower().endswith(".conf"):
        raise ServiceError("Invalid configuration filename: %s" % base)
    name = base[:-len(".conf")]
    if not TUNNEL_NAME.match(name):
        raise ServiceError("Invalid tunnel name: %s" % name)
    service = SERVICE_PREFIX + name
    with open(config_path) as f:
        parse_config(f.read())  # fails before anything is made
    with locked(service):
        existing = load(service)
        if existing is not None:
            # Only a stopped service is replaced; one still starting,
            # running or stopping (even when marked for deletion) is not.
            if state(existing) != STOPPED:
                raise ServiceError("Tunnel already installed and running")
            stop(existing)
            delete(service)
        record = {"name": service, "display_name": "WireGuard Tunnel: " + name,
                  "start_type": "AUTO_START", "config_path": os.path.abspath(config_path),
                  "interface": name, "pid": None, "routes": []}
        pending = costs.service_pending("start")
        if pending <= 0:
            save(record)
            try:
                _bring_up(record)
            except ServiceError:
                delete(service)
                raise
            return
        # Install returns while the service starts: its tunnel comes up in
        # a service host at the end of the pending time, or the service
        # stops when it cannot.
        record["start_pending_until"] = time.time() + pending
        save(record)
        host = subprocess.Popen([sys.executable, os.path.realpath(__file__), "host", service],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True, close_fds=True)
        record["host_pid"] = host.pid
        save(record)


def _bring_up(record):
    start(record)
    if os.environ.get("WINSIM_SERVICE") == "dies":
        # A service that ends right after it started: it stays installed
        # and reports STOPPED.
        os.kill(record["pid"], signal.SIGKILL)
        deadline = time.monotonic() + 3
        while _alive(record["pid"]) and time.monotonic() < deadline:
            time.sleep(0.02)


def host(service):
    """The service host of a starting service: waits out START_PENDING,
    then brings the tunnel up. A failure leaves the service STOPPED, with
    the reason in its log."""
    record = load(service)
    if record is None:
        return
    time.sleep(max(0.0, record.get("start_pending_until", 0) - time.time()))
    with locked(service):
        record = load(service)
        if record is None or record.get("marked_for_delete") or record.get("host_pid") != os.getpid():
            return
        try:
            _bring_up(record)
        except ServiceError as error:
            with open(os.path.join(w.state_dir(), "%s.service.log" % record["interface"]), "a") as log:
                log.write("the service stopped: %s\n" % error)
        record = load(service) or record
        record["host_pid"] = None
        save(record)


def stop_service(record):
    """sc stop: the tunnel goes down at once, the service reports
    STOP_PENDING for a while, then STOPPED."""
    _end_host(record)
    stop(record)
    record["start_pending_until"] = 0
    record["stop_pending_until"] = time.time() + costs.service_pending("stop")
    save(record)


def uninstall_tunnel(name):
    """Asks the service to stop and marks it for deletion; it is gone once
    its stop has completed."""
    service = SERVICE_PREFIX + name
    with locked(service):
        record = load(service)
        if record is None:
            raise ServiceError("The specified service does not exist as an installed service.")
        if record.get("marked_for_delete"):
            raise ServiceError("The specified service has been marked for deletion.")
        pending = costs.service_pending("stop")
        _end_host(record)
        stop(record)
        if pending <= 0:
            delete(service)
            return
        record["marked_for_delete"] = True
        record["start_pending_until"] = 0
        record["stop_pending_until"] = time.time() + pending
        save(record)


if __name__ == "__main__" and sys.argv[1:2] == ["host"]:
    host(sys.argv[2])
if __name__ == "__main__" and sys.argv[1:2] == ["follow"]:
    follow(sys.argv[2])
