"""What the client's PowerShell scripts do, carried out on Linux in the
current network namespace; resolver policy and firewall rules are kept in
the state folder."""
import ipaddress
import json
import os
import signal
import re
import subprocess
import tempfile

import winsim_common as w

TUNNEL_ALIAS = re.compile(r"WireGuard|Tarvolo", re.IGNORECASE)


class CmdletError(Exception):
    """A PowerShell error: the message, and the script line it came from."""

    def __init__(self, message, line=1):
        super().__init__(message)
        self.line = line


def _ip(*args, check=True):
    result = subprocess.run(["ip"] + list(args), capture_output=True, text=True)
    if check and result.returncode != 0:
        raise CmdletError(result.stderr.strip() or "ip %s failed" % " ".join(args))
    return result


def _ip_json(*args):
    out = _ip("-j", *args).stdout.strip()
    return json.loads(out) if out else []


def _links():
    return {link["ifindex"]: link["ifname"] for link in _ip_json("link", "show")}


def _family_flag(address):
    return "-6" if ipaddress.ip_address(address).version == 6 else "-4"


# --- routes -----------------------------------------------------------------

def capture_default_routes():
    """One line per family: the physical default route with the lowest
    metric that has a next hop, leaving out WireGuard and Tarvolo interfaces
    (Linux has no interface metric: it counts 0)."""
    links = _links()
    lines = []
    for family, flag in (("IPv4", "-4"), ("IPv6", "-6")):
        best = None
        for route in _ip_json(flag, "route", "show", "default"):
            gateway = route.get("gateway")
            dev = route.get("dev", "")
            if not gateway or gateway in ("0.0.0.0", "::") or TUNNEL_ALIAS.search(dev):
                continue
            index = next((i for i, name in links.items() if name == dev), None)
            if index is None:
                continue
            metric = int(route.get("metric", 0))
            if best is None or metric < best[0]:
                best = (metric, gateway, index)
        if best:
            lines.append("%s|%s|%d" % (family, best[1], best[2]))
    return lines


def dns_servers(indices):
    """Linux keeps no DNS servers per interface here: every existing
    interface answers with the network's DNS servers: those the machine's
    system resolver forwards to (WINSIM_RESOLVER), else /etc/resolv.conf's."""
    links = _links()
    if not any(i in links for i in indices):
        return []
    servers = []
    resolver = os.environ.get("WINSIM_RESOLVER")
    source = os.path.join(resolver, "upstream") if resolver else "/etc/resolv.conf"
    try:
        with open(source) as f:
            for line in f:
                parts = line.split()
                if resolver and len(parts) == 1:
                    parts = ["nameserver", parts[0]]
                if len(parts) >= 2 and parts[0] == "nameserver" and parts[1] not in servers:
                    servers.append(parts[1])
    except OSError:
        pass
    return servers


# --- the machine's system resolver, when the test bed gives it one ----------
#
# WINSIM_RESOLVER names the folder of a caching stub resolver (dnsmasq) that
# the machine's resolv.conf points at: "upstream" lists the network's DNS
# servers, "servers" is the stub's per-domain server file, "stub.pid" its
# process. The resolver policy rules become per-domain servers there, so a
# lookup by any program obeys them as Windows' resolver does.

def _resolver_dir():
    return os.environ.get("WINSIM_RESOLVER")


def flush_resolver_cache():
    """Clear-DnsClientCache and ipconfig /flushdns: the stub drops its cache
    (and re-reads its per-domain servers)."""
    resolver = _resolver_dir()
    if not resolver:
        return
    try:
        with open(os.path.join(resolver, "stub.pid")) as f:
            os.kill(int(f.read().strip()), signal.SIGHUP)
    except (OSError, ValueError):
        pass


def _sync_resolver(rules):
    """The stub's servers: each rule's namespace to the rule's servers, the
    rest to the network's servers."""
    resolver = _resolver_dir()
    if not resolver:
        return
    lines = []
    for rule in rules:
        name = rule.get("Namespace", "").lstrip(".")
        for server in rule.get("NameServers", []):
            lines.append("server=/%s/%s" % (name, server))
    try:
        with open(os.path.join(resolver, "upstream")) as f:
            lines += ["server=%s" % line.strip() for line in f if line.strip()]
    except OSError:
        pass
    fd, tmp = tempfile.mkstemp(dir=resolver)
    with os.fdopen(fd, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(tmp, 0o644)
    os.replace(tmp, os.path.join(resolver, "servers"))
    flush_resolver_cache()


def clear_resolver_rules():
    """The machine's resolver without any resolver policy rule, as after a
    clean stop: for test beds that clear what a killed run left."""
    _sync_resolver([])


def _canonical(prefix):
    """The prefix as Windows prints it, or None when it is not one."""
    try:
        return str(ipaddress.ip_network(prefix, strict=True))
    except ValueError:
        return None


def _routes_to(prefix, dev, gateway):
    """Get-NetRoute -DestinationPrefix compares the text: a prefix not in
    Windows' own form finds no route, whatever the table holds."""
    if _canonical(prefix) != prefix:
        return []
    network = ipaddress.ip_network(prefix, strict=False)
    flag = "-6" if network.version == 6 else "-4"
    found = []
    for route in _ip_json(flag, "route", "show", "exact", str(network)):
        if route.get("dev") == dev and route.get("gateway") and \
                ipaddress.ip_address(route["gateway"]) == ipaddress.ip_address(gateway):
            found.append(route)
    return found


def _device(index):
    dev = _links().get(index)
    if dev is None:
        raise CmdletError("New-NetRoute : No matching MSFT_NetIPInterface objects found by "
                          "CIM query for instances of the MSFT_NetIPInterface class", 4)
    return dev


def add_route(prefix, gateway, index):
    """New-NetRoute unless the route exists; then verify it. Windows keeps
    several routes to one prefix through different next hops; Linux does
    too when the route is appended."""
    if not w.is_elevated():
        raise CmdletError("New-NetRoute : Access denied", 4)
    try:
        network = ipaddress.ip_network(prefix, strict=True)
        ipaddress.ip_address(gateway)
    except ValueError as error:
        raise CmdletError("New-NetRoute : %s" % error, 4)
    dev = _device(index)
    if not _routes_to(prefix, dev, gateway):
        flag = "-6" if network.version == 6 else "-4"
        added = _ip(flag, "route", "append", str(network), "via", gateway, "dev", dev,
                    "metric", "1", check=False)
        if added.returncode != 0:
            raise CmdletError("New-NetRoute : %s" % added.stderr.strip(), 4)
    if not _routes_to(prefix, dev, gateway) or os.environ.get("WINSIM_ROUTE_VERIFY") == "fail":
        raise CmdletError("BYPASS_ROUTE_VERIFY_FAILED:%s" % prefix, 6)
    return "OK|%s|%s|%d" % (prefix, gateway, index)


def remove_route(prefix, gateway, index):
    if not w.is_elevated():
        return  # the script carries on silently
    dev = _links().get(index)
    if dev is None:
        return
    try:
        routes = _routes_to(prefix, dev, gateway)
    except ValueError:
        return
    for route in routes:
        flag = _family_flag(gateway)
        args = [flag, "route", "del", str(ipaddress.ip_network(prefix, strict=False)),
                "via", gateway, "dev", dev]
        if "metric" in route:
            args += ["metric", str(route["metric"])]
        _ip(*args, check=False)


def _destination_prefix(route):
    """A route's destination as Windows prints DestinationPrefix."""
    dst = route.get("dst", "")
    if dst == "default":
        return "::/0" if ":" in route.get("gateway", "") else "0.0.0.0/0"
    try:
        return str(ipaddress.ip_network(dst, strict=False))
    except ValueError:
        return None


def _routes_through(dev, gateway, wanted):
    """Get-NetRoute -InterfaceIndex, then Where-Object: the interface's
    routes through `gateway` whose DestinationPrefix is a key of `wanted`
    (a PowerShell hashtable: keys compare without regard to case). Gives
    them and how many routes were listed."""
    listed = _ip_json(_family_flag(gateway), "route", "show", "dev", dev)
    found = []
    for route in listed:
        prefix = _destination_prefix(route)
        if prefix is None or prefix.lower() not in wanted or not route.get("gateway"):
            continue
        if ipaddress.ip_address(route["gateway"]) == ipaddress.ip_address(gateway):
            found.append((prefix, route))
    return found, len(listed)


def remove_routes(prefixes, gateway, index, pay_cmdlet=lambda cmdlet, objects: None):
    """The batch removal: the routes of `prefixes` through the gateway and
    interface go (all in one `ip -batch`), then the prefixes of the routes
    still there, one "LEFT|" line each. Without admin rights Remove-NetRoute
    fails silently and every route stays. `pay_cmdlet` is told of each
    cmdlet call and the objects it handled (Remove-NetRoute is called only
    when there is something to remove)."""
    dev = _links().get(index)
    if dev is None:
        return []  # Get-NetRoute finds nothing on an unknown interface
    wanted = {prefix.lower() for prefix in prefixes}
    found, listed = _routes_through(dev, gateway, wanted)
    pay_cmdlet("Get-NetRoute", listed)
    if found:
        pay_cmdlet("Remove-NetRoute", len(found))
        if w.is_elevated():
            commands = []
            for prefix, route in found:
                command = "route del %s via %s dev %s" % (prefix, gateway, dev)
                if "metric" in route:
                    command += " metric %d" % route["metric"]
                commands.append(command)
            subprocess.run(["ip", _family_flag(gateway), "-force", "-batch", "-"],
                           input="\n".join(commands) + "\n", capture_output=True, text=True)
    left, listed = _routes_through(dev, gateway, wanted)
    pay_cmdlet("Get-NetRoute", listed)
    return ["LEFT|%s" % prefix for prefix, _ in left]


def list_routes(gateway, index, pay_cmdlet=lambda cmdlet, objects: None):
    """Get-NetRoute -InterfaceIndex, then Where-Object on the next hop: one
    "HAVE|" + DestinationPrefix line for each route of the interface through
    `gateway`; nothing on an unknown interface."""
    dev = _links().get(index)
    if dev is None:
        return []
    listed = _ip_json(_family_flag(gateway), "route", "show", "dev", dev)
    pay_cmdlet("Get-NetRoute", len(listed))
    lines = []
    for route in listed:
        prefix = _destination_prefix(route)
        if prefix is None or not route.get("gateway"):
            continue
        if ipaddress.ip_address(route["gateway"]) == ipaddress.ip_address(gateway):
            lines.append("HAVE|%s" % prefix)
    return lines


# --- resolver policy and firewall, kept in the state folder -------------------

def _load(name, default):
    try:
        with open(os.path.join(w.state_dir(), name)) as f:
            return json.load(f)
    except (FileNotFoundError, ValueError):
        return default


def _store(name, value):
    path = os.path.join(w.state_dir(), name)
    fd, tmp = tempfile.mkstemp(dir=w.state_dir())
    with os.fdopen(fd, "w") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
    os.replace(tmp, path)


NAMESPACE = re.compile(r"^\.?([a-z0-9_]([a-z0-9_-]*[a-z0-9_])?\.)*[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?$",
                       re.IGNORECASE)


def nrpt_install(namespaces, comment, verify_comment):
    """Add-DnsClientNrptRule for each namespace, then the count check.
    WINSIM_NRPT=unavailable removes the cmdlets; WINSIM_NRPT=verify-fail
    makes the table keep nothing (as a Group Policy table would win)."""
    mode = os.environ.get("WINSIM_NRPT", "")
    if mode == "unavailable":
        raise CmdletError("NRPT_NOT_AVAILABLE", 2)
    if not w.is_elevated():
        raise CmdletError("Add-DnsClientNrptRule : Access denied", 5)
    rules = _load("nrpt.json", [])
    for namespace in namespaces:
        if not NAMESPACE.match(namespace):
            raise CmdletError("Add-DnsClientNrptRule : The parameter is incorrect.", 5)
        if mode != "verify-fail":
            rules.append({"Namespace": namespace, "NameServers": ["127.0.0.1"], "Comment": comment,
                          "DisplayName": "Tarvolo Bypass " + namespace})
            _store("nrpt.json", rules)
            _sync_resolver(rules)
    count = sum(1 for rule in rules if rule.get("Comment") == verify_comment)
    if count < len(namespaces):
        raise CmdletError("NRPT_VERIFY_FAILED", 9)


def nrpt_remove(comment):
    if not w.is_elevated():
        return  # the script carries on silently
    rules = [rule for rule in _load("nrpt.json", []) if rule.get("Comment") != comment]
    _store("nrpt.json", rules)
    _sync_resolver(rules)


def firewall_cleanup(group, ids_path):
    if not w.is_elevated():
        return  # the script carries on silently
    state = _load("firewall.json", {"rules": [], "dynamic_keyword_addresses": []})
    state["rules"] = [rule for rule in state.get("rules", []) if rule.get("Group") != group]
    if os.path.exists(ids_path):
        with open(ids_path, encoding="utf-8-sig", errors="replace") as f:
            ids = {line.strip() for line in f if line.strip()}
        state["dynamic_keyword_addresses"] = [
            entry for entry in state.get("dynamic_keyword_addresses", []) if entry.get("Id") not in ids]
    _store("firewall.json", state)


# --- installer signatures -----------------------------------------------------

SIGNATURE_MARKER = b"WINSIM-AUTHENTICODE:"
SIGNER_MARKER = b"WINSIM-SIGNER:"


def process_lines(pid):
    """What the process query prints: the process's image name (its command
    name, as taskkill's stand-in sees it) and its command line; nothing when
    no process has that number."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            name = f.read().strip()
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            command = f.read().rstrip(b"\0").replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return []
    return [name, command]


def signature_lines(path):
    """What the signature check prints for a file: its Authenticode status,
    then its signer's name when it is signed. A test installer names its
    status after the marker "WINSIM-AUTHENTICODE:" (Valid, HashMismatch, ...)
    and its signer after "WINSIM-SIGNER:" (up to a ";" or a line end); a file
    without the first marker is NotSigned and has no signer."""
    try:
        with open(path, "rb") as f:
            content = f.read()
    except OSError:
        raise CmdletError("Get-AuthenticodeSignature : Cannot find path '%s' because it does "
                          "not exist." % path)
    at = content.find(SIGNATURE_MARKER)
    if at < 0:
        return ["NotSigned"]
    status = re.match(rb"[A-Za-z]+", content[at + len(SIGNATURE_MARKER):])
    lines = [status.group().decode() if status else "UnknownError"]
    signer_at = content.find(SIGNER_MARKER)
    signer = re.match(rb"[^;\r\n]*", content[signer_at + len(SIGNER_MARKER):]) \
        if signer_at >= 0 else None
    lines.append(signer.group().decode("utf-8", "replace") if signer else "")
    return lines
