#!/usr/bin/python3
"""The PowerShell stand-in carrying out the client's networking scripts in
the client machine of the test bed: route and DNS capture, direct routes,
resolver policy rules, firewall clean-up and installer signatures. The
scripts are the stand-in's own templates, filled in as the client fills them
(the client's texts meet the stand-in in the C++ integration tests)."""
import json
import os
import subprocess
import tempfile
import unittest

from testbed_support import client, fill, winsim_scripts as templates

COMMENT = "Tarvolo Bypass DNS"
OBSERVER_GROUP = "Tarvolo Bypass Observer"


def powershell(script, **env):
    return client("powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                  "-Command", script, env=env)


def add_route(prefix, gateway, index):
    return fill(templates.ROUTE_ADD, prefix, gateway, index)


def remove_route(prefix, gateway, index):
    return fill(templates.ROUTE_REMOVE, prefix, gateway, index)


def remove_routes(prefixes, gateway, index):
    return fill(templates.ROUTES_REMOVE, gateway, index, prefixes)


def list_routes(gateway, index):
    return fill(templates.ROUTES_LIST, gateway, index)


ROUTE_CAPTURE = fill(templates.ROUTE_CAPTURE)


def dns_capture(indices):
    return fill(templates.DNS_CAPTURE, indices)


def nrpt_install(namespaces, comment=COMMENT):
    return fill(templates.NRPT_INSTALL, namespaces, comment, comment)


NRPT_REMOVE = fill(templates.NRPT_REMOVE, COMMENT)


def firewall_cleanup(path):
    return fill(templates.FIREWALL_CLEANUP, OBSERVER_GROUP, path, path)


class StateFolder(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.state = os.path.join(self.work.name, "state")
        os.environ["WINSIM_STATE"] = self.state

    def tearDown(self):
        self.work.cleanup()

    def read_state(self, name):
        with open(os.path.join(self.state, name)) as f:
            return json.load(f)


class Routes(StateFolder):
    def setUp(self):
        super().setUp()
        links = json.loads(client("ip", "-j", "link", "show", "c0").stdout)
        self.c0 = links[0]["ifindex"]

    def tearDown(self):
        for prefix, gateway in (("198.18.10.1/32", "198.18.0.1"), ("198.18.10.1/32", "198.18.0.254"),
                                ("fd00:10::1/128", "fd00:0:0:1::1")):
            client("ip", "route", "del", prefix, "via", gateway, "dev", "c0")
        client("ip", "link", "del", "WireGuard-t9")
        super().tearDown()

    def routes_to(self, prefix):
        flag = "-6" if ":" in prefix else "-4"
        return json.loads(client("ip", "-j", flag, "route", "show", "exact", prefix).stdout or "[]")

    def test_capture_finds_the_physical_default_routes_and_never_the_tunnel(self):
        # A WireGuard interface with a better default route must be passed over.
        self.assertEqual(client("ip", "link", "add", "WireGuard-t9", "type", "veth", "peer", "name", "tvpeer").returncode, 0)
        client("ip", "link", "set", "WireGuard-t9", "up")
        client("ip", "route", "add", "default", "via", "198.18.5.1", "dev", "WireGuard-t9", "metric", "0", "onlink")
        captured = powershell(ROUTE_CAPTURE)
        self.assertEqual(captured.returncode, 0, captured.stderr)
        self.assertEqual(captured.stdout, "IPv4|198.18.0.1|%d\r\nIPv6|fd00:0:0:1::1|%d\r\n" % (self.c0, self.c0))

        servers = powershell(dns_capture([self.c0]))
        self.assertEqual(servers.stdout, "198.18.0.1\r\nfd00:0:0:1::1\r\n")
        self.assertEqual(powershell(dns_capture([9999])).stdout, "")

    def test_direct_route_is_added_verified_reused_and_removed_alone(self):
        # A route the user made to the same prefix through another next hop.
        client("ip", "route", "add", "198.18.10.1/32", "via", "198.18.0.254", "dev", "c0", "metric", "1")
        for _ in range(2):  # adding again reuses the route
            added = powershell(add_route("198.18.10.1/32", "198.18.0.1", self.c0))
            self.assertEqual(added.returncode, 0, added.stderr)
            self.assertEqual(added.stdout, "OK|198.18.10.1/32|198.18.0.1|%d\r\n" % self.c0)
        gateways = sorted(r["gateway"] for r in self.routes_to("198.18.10.1/32"))
        self.assertEqual(gateways, ["198.18.0.1", "198.18.0.254"])
        self.assertTrue(all(r.get("metric") == 1 for r in self.routes_to("198.18.10.1/32")))

        self.assertEqual(powershell(remove_route("198.18.10.1/32", "198.18.0.1", self.c0)).returncode, 0)
        self.assertEqual([r["gateway"] for r in self.routes_to("198.18.10.1/32")], ["198.18.0.254"])

        v6 = powershell(add_route("fd00:10::1/128", "fd00:0:0:1::1", self.c0))
        self.assertEqual(v6.stdout, "OK|fd00:10::1/128|fd00:0:0:1::1|%d\r\n" % self.c0)
        self.assertEqual(len(self.routes_to("fd00:10::1/128")), 1)

    def test_routes_are_removed_in_one_batch_that_names_what_is_left(self):
        prefixes = ["198.18.11.%d/32" % i for i in range(1, 41)]
        self.addCleanup(lambda: [client("ip", "route", "del", p, "dev", "c0") for p in prefixes])
        client("ip", "route", "add", "198.18.11.1/32", "via", "198.18.0.254", "dev", "c0", "metric", "1")
        for prefix in prefixes[:30] + ["fd00:10::1/128"]:
            gateway = "fd00:0:0:1::1" if ":" in prefix else "198.18.0.1"
            self.assertEqual(powershell(add_route(prefix, gateway, self.c0)).returncode, 0)
        # The listing names the interface's routes through the gateway only
        # (not the user's through another next hop, not the other family's).
        listed = powershell(list_routes("198.18.0.1", self.c0))
        have = set(listed.stdout.split("\r\n")) - {""}
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertTrue({"HAVE|%s" % p for p in prefixes[:30]} <= have, listed.stdout)
        self.assertFalse({"HAVE|198.18.11.31/32", "HAVE|fd00:10::1/128"} & have, listed.stdout)
        # Not elevated: Remove-NetRoute fails silently, and the check names
        # every route still there (only those asked about).
        kept = powershell(remove_routes(prefixes[:3] + ["198.18.12.1/32"], "198.18.0.1", self.c0),
                          WINSIM_NOT_ELEVATED="1")
        self.assertEqual((kept.returncode, kept.stdout), (0, "".join(
            "LEFT|%s\r\n" % p for p in prefixes[:3])))
        # The ten without a route are simply not found; the user's route to
        # the same prefix through another next hop and the IPv6 route stay.
        removed = powershell(remove_routes(prefixes, "198.18.0.1", self.c0))
        self.assertEqual((removed.returncode, removed.stdout, removed.stderr), (0, "", ""))
        self.assertEqual([r["gateway"] for r in self.routes_to("198.18.11.1/32")], ["198.18.0.254"])
        self.assertEqual(self.routes_to("198.18.11.2/32"), [])
        self.assertEqual(len(self.routes_to("fd00:10::1/128")), 1)
        # Windows' text of an IPv6 prefix, compared as a hashtable key does.
        v6 = powershell(remove_routes(["FD00:10::1/128"], "fd00:0:0:1::1", self.c0))
        self.assertEqual((v6.returncode, v6.stdout), (0, ""))
        self.assertEqual(self.routes_to("fd00:10::1/128"), [])
        # The script is known exactly: a changed line is refused by number.
        changed = remove_routes(prefixes, "198.18.0.1", self.c0).replace("$left=", "$rest=")
        refused = powershell(changed)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("unrecognised script line 5", refused.stderr)

    def test_failures_are_thrown_with_their_text(self):
        forced = powershell(add_route("198.18.10.1/32", "198.18.0.1", self.c0), WINSIM_ROUTE_VERIFY="fail")
        self.assertEqual(forced.returncode, 1)
        self.assertTrue(forced.stderr.startswith("BYPASS_ROUTE_VERIFY_FAILED:198.18.10.1/32\r\n"), forced.stderr)
        # A value with quotes stays one literal: it is refused as a prefix,
        # and nothing of it runs.
        hostile = powershell(add_route("198.18.10.1/32'; Remove-Item C:\\ -Recurse; '", "198.18.0.1", self.c0))
        self.assertEqual(hostile.returncode, 1)
        self.assertIn("New-NetRoute", hostile.stderr)
        self.assertEqual(powershell(add_route("198.18.10.1/32", "198.18.0.1", 9999)).returncode, 1)

    def test_a_prefix_not_in_windows_own_form_is_not_found_again(self):
        # Windows compares -DestinationPrefix as text: the route is made in
        # its canonical form, and the check by the given text finds nothing.
        odd = powershell(add_route("fd00:0010::1/128", "fd00:0:0:1::1", self.c0))
        self.assertEqual(odd.returncode, 1)
        self.assertTrue(odd.stderr.startswith("BYPASS_ROUTE_VERIFY_FAILED:fd00:0010::1/128"), odd.stderr)
        self.assertEqual(powershell(remove_route("fd00:0010::1/128", "fd00:0:0:1::1", self.c0)).returncode, 0)
        self.assertEqual(len(self.routes_to("fd00:10::1/128")), 1, "not found by that text, not removed")

    def test_a_call_without_the_backends_switches_is_refused(self):
        script = add_route("198.18.10.1/32", "198.18.0.1", self.c0)
        for switches in (["-NoProfile", "-NonInteractive"],
                         ["-NoProfile", "-ExecutionPolicy", "Bypass"],
                         ["-NonInteractive", "-ExecutionPolicy", "RemoteSigned"]):
            refused = client("powershell.exe", *switches, "-Command", script)
            self.assertEqual(refused.returncode, 1, switches)
            self.assertIn("refused a call without", refused.stderr)
        self.assertEqual(self.routes_to("198.18.10.1/32"), [])
        # The start's own script (the elevated relaunch) runs with a hidden
        # window instead.
        relaunch = client("powershell.exe", "-NoProfile", "-NonInteractive", "-WindowStyle",
                          "Hidden", "-Command", fill(templates.ELEVATE, "/bin/true"))
        self.assertEqual(relaunch.returncode, 0, relaunch.stderr)

    def test_a_changed_script_line_is_refused_by_number(self):
        changed = add_route("198.18.10.1/32", "198.18.0.1", self.c0).replace("-RouteMetric 1", "-RouteMetric 0")
        refused = powershell(changed)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("unrecognised script line 4", refused.stderr)
        self.assertEqual(self.routes_to("198.18.10.1/32"), [])


def worker(text, **env):
    """A PowerShell that reads its commands from standard input."""
    return client("powershell.exe", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                  "-Command", "-", stdin=text, env=env)


def batch(scripts, marker, empty_lines=False):
    """A batch as the client's worker writes it, and the line after it."""
    lines = [templates.BATCH_BEGIN]
    for index, script in enumerate(scripts):
        mark = "%s %d" % (marker, index)
        lines.append(templates.SCRIPT_BEGIN)
        lines += [line for line in script.split("\n") if empty_lines or line.strip()]
        lines.append(fill([templates.SCRIPT_END], mark + " OK", mark + " FAIL ").rstrip("\n"))
    lines += [fill([templates.BATCH_MARK], marker + " END").rstrip("\n"), templates.BATCH_END, "",
              fill([templates.BATCH_MARK], marker + " AFTER").rstrip("\n")]
    return "\r\n".join(lines) + "\r\n"


class CommandsOnStandardInput(Routes):
    """powershell.exe -Command -, as Windows PowerShell 5.1 reads it."""

    def test_each_script_of_a_batch_runs_and_marks_its_outcome(self):
        scripts = [dns_capture([self.c0]), add_route("198.18.10.1/32", "198.18.0.1", self.c0),
                   remove_route("198.18.10.1/32", "198.18.0.1", self.c0)]
        served = worker(batch(scripts, "M 1") + batch(scripts[1:2], "M 2"), WINSIM_ROUTE_VERIFY="")
        self.assertEqual(served.returncode, 0, served.stderr)
        self.assertEqual(served.stdout.split("\r\n"), [
            "198.18.0.1", "fd00:0:0:1::1", "M 1 0 OK",
            "OK|198.18.10.1/32|198.18.0.1|%d" % self.c0, "M 1 1 OK", "M 1 2 OK", "M 1 END",
            "M 1 AFTER",
            "OK|198.18.10.1/32|198.18.0.1|%d" % self.c0, "M 2 0 OK", "M 2 END", "M 2 AFTER", ""])
        self.assertEqual(len(self.routes_to("198.18.10.1/32")), 1)

        failing = worker(batch(scripts[1:2] + scripts[:1], "F 1"), WINSIM_ROUTE_VERIFY="fail")
        self.assertEqual(failing.stdout.split("\r\n")[:3], [
            "F 1 0 FAIL BYPASS_ROUTE_VERIFY_FAILED:198.18.10.1/32", "198.18.0.1", "fd00:0:0:1::1"])
        self.assertIn("F 1 1 OK", failing.stdout)

    def test_the_traps_of_reading_statements(self):
        scripts = [dns_capture([self.c0])]
        cases = [
            # The last statement never got its empty line: it never runs.
            ("an unfinished statement at the end", batch(scripts, "A").split("\r\n\r\n")[0],
             ""),
            # An empty line inside a block ends the statement there: the
            # incomplete part is skipped without a word, and what follows
            # runs as loose statements: the batch's end marker alone.
            ("an empty line inside", batch([ROUTE_CAPTURE], "B", empty_lines=True),
             "B END\r\nB AFTER\r\n"),
            # A batch PowerShell cannot read runs nothing; the process reads on.
            ("a script it does not know", batch(["Remove-Item C:\\ -Recurse"], "C")
             + batch(scripts, "D"), "C AFTER\r\n198.18.0.1\r\nfd00:0:0:1::1\r\nD 0 OK\r\n"
             "D END\r\nD AFTER\r\n"),
        ]
        for name, text, out in cases:
            with self.subTest(name):
                served = worker(text)
                self.assertEqual(served.returncode, 0, served.stderr)
                self.assertEqual(served.stdout, out)

    def test_the_switches_of_a_backend_call_are_required(self):
        refused = client("powershell.exe", "-NoProfile", "-Command", "-", stdin="exit\r\n")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("-noninteractive", refused.stderr)


class ResolverPolicy(StateFolder):
    def tearDown(self):
        powershell(NRPT_REMOVE)
        super().tearDown()

    def test_the_machines_resolver_obeys_the_rules(self):
        def look_up(name):
            return client("getent", "ahostsv4", name).stdout.split(" ")[0]

        self.assertEqual(look_up("www.shop.ir"), "198.18.10.2")
        self.assertEqual(powershell(nrpt_install([".ir"])).returncode, 0)
        # Names under the rule now go to 127.0.0.1, where nothing answers
        # here; other names still reach the network's DNS server.
        self.assertEqual(look_up("news.ir"), "")
        self.assertEqual(look_up("www.shop.ir"), "", "the cache was flushed")
        self.assertEqual(look_up("game.example.com"), "198.18.20.1")
        self.assertEqual(powershell(NRPT_REMOVE).returncode, 0)
        self.assertEqual(look_up("news.ir"), "198.18.10.3")

    def test_rules_are_installed_verified_and_removed_by_comment(self):
        os.makedirs(self.state)
        with open(os.path.join(self.state, "nrpt.json"), "w") as f:
            json.dump([{"Namespace": ".corp", "NameServers": ["10.0.0.1"], "Comment": "IT policy",
                        "DisplayName": "corp"}], f)
        installed = powershell(nrpt_install([".ir", "bank.com", ".bank.com"]))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        rules = self.read_state("nrpt.json")
        self.assertEqual([r["Namespace"] for r in rules], [".corp", ".ir", "bank.com", ".bank.com"])
        self.assertEqual(rules[1], {"Namespace": ".ir", "NameServers": ["127.0.0.1"],
                                    "Comment": "Tarvolo Bypass DNS", "DisplayName": "Tarvolo Bypass .ir"})
        self.assertEqual(powershell(NRPT_REMOVE).returncode, 0)
        self.assertEqual([r["Comment"] for r in self.read_state("nrpt.json")], ["IT policy"])

    def test_forced_failures_and_a_quoted_namespace(self):
        for mode, text in (("verify-fail", "NRPT_VERIFY_FAILED"), ("unavailable", "NRPT_NOT_AVAILABLE")):
            failed = powershell(nrpt_install([".ir"]), WINSIM_NRPT=mode)
            self.assertEqual(failed.returncode, 1)
            self.assertEqual(failed.stderr.splitlines()[0], text)
        odd = powershell(nrpt_install([".i'r"]))
        self.assertEqual(odd.returncode, 1)
        self.assertIn("Add-DnsClientNrptRule : The parameter is incorrect.", odd.stderr)


class Leftovers(StateFolder):
    def test_firewall_cleanup_removes_the_group_and_the_listed_addresses_only(self):
        os.makedirs(self.state)
        with open(os.path.join(self.state, "firewall.json"), "w") as f:
            json.dump({"rules": [{"Name": "a", "Group": "Tarvolo Bypass Observer"},
                                 {"Name": "b", "Group": "Games"}],
                       "dynamic_keyword_addresses": [{"Id": "{1}"}, {"Id": "{2}"}, {"Id": "{3}"}]}, f)
        ids = os.path.join(self.work.name, "it's ids.txt")
        with open(ids, "w") as f:
            f.write("{1}\r\n\r\n  {3}  \r\n")
        self.assertEqual(powershell(firewall_cleanup(ids)).returncode, 0)
        state = self.read_state("firewall.json")
        self.assertEqual(state["rules"], [{"Name": "b", "Group": "Games"}])
        self.assertEqual(state["dynamic_keyword_addresses"], [{"Id": "{2}"}])
        self.assertEqual(powershell(firewall_cleanup(os.path.join(self.work.name, "none.txt"))).returncode, 0)

    def test_a_process_query_gives_the_name_and_command_line_or_nothing(self):
        child = subprocess.Popen(["sleep", "30"])
        try:
            found = powershell(fill(templates.PROCESS_QUERY, child.pid))
            self.assertEqual((found.returncode, found.stdout), (0, "sleep\r\nsleep 30\r\n"),
                             found.stderr)
        finally:
            child.kill()
            child.wait()
        gone = powershell(fill(templates.PROCESS_QUERY, child.pid))
        self.assertEqual((gone.returncode, gone.stdout), (0, ""))

    def test_installer_signature_status_and_signer_come_from_their_markers(self):
        cases = (("signed.exe", b"MZ...WINSIM-AUTHENTICODE:Valid...WINSIM-SIGNER:WireGuard LLC;",
                  "Valid\r\nWireGuard LLC\r\n"),
                 ("other.exe", b"MZ...WINSIM-AUTHENTICODE:Valid...WINSIM-SIGNER:Someone Else\n",
                  "Valid\r\nSomeone Else\r\n"),
                 ("tampered.exe", b"MZ...WINSIM-AUTHENTICODE:HashMismatch", "HashMismatch\r\n\r\n"),
                 ("plain.exe", b"MZ... no signature", "NotSigned\r\n"))
        for name, content, printed in cases:
            path = os.path.join(self.work.name, name)
            with open(path, "wb") as f:
                f.write(content)
            checked = powershell(fill(templates.SIGNATURE, path))
            self.assertEqual((checked.returncode, checked.stdout), (0, printed), checked.stderr)
        missing = powershell(fill(templates.SIGNATURE, 'C:\\none.exe'))
        self.assertEqual(missing.returncode, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
