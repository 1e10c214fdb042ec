"""The user's journeys, end to end: the real program in the client machine
of the test bed, worked only through its window (the driver), with the
development panel and two real WireGuard servers in the server machine: the
first sign-up, trial, connect (a real handshake, the domain bypass through
the machine's own resolver), disconnect and close; a sign-in by PIN and a
restart while connected; a tunnel service stopped from outside; the program
killed while connected; the panel down at start; an exhausted and a blocked
account; servers switched and a reconnect at once; the close button pressed
twice while connecting; a change of network, a network gone for a while, and
the program killed while it follows a new network. After each,
nothing may be left behind."""
import json
import os
import sys
import tempfile
import time
import types
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import NETWORK_FOLLOWED_WITHIN, RECOVERY_BEGINS_WITHIN, SERVER_ADDRESS, \
    AddressEcho, Program, ServerSide, end_journey, left_behind, \
    look_up, routes_to, run, secrets_shown, seen_from, take_trial, testbed, tunnel_handshake_age, \
    wait_for, wait_until  # noqa: E402

PANEL_PORT = 8461
# Where the panel is not: the address of the panel, a port nothing listens on.
NO_PANEL = "https://%s:%d" % (SERVER_ADDRESS, PANEL_PORT - 1)
PHYSICAL_ADDRESS = "198.18.0.2"
# The client machine's address on its second link, and that link's gateway.
SECOND_ADDRESS, SECOND_GATEWAY = "198.18.4.2", "198.18.4.1"
TUNNEL_ADDRESSES = "198.19."
GAME_HOST = "198.18.20.1"
DRIVER_PORT = 47621


def diagnostic_log(program):
    """The program's diagnostic log (in its admin folder), or ""."""
    for folder, _, names in os.walk(program.folders["programdata"]):
        if "bypass_diagnostic.log" in names:
            with open(os.path.join(folder, "bypass_diagnostic.log"), errors="replace") as f:
                return f.read()
    return ""


class Journeys(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.environ.get("E2E_KEEP"):  # the programs' logs stay for a look
            cls.work = types.SimpleNamespace(name=tempfile.mkdtemp(), cleanup=lambda: None)
            print("kept:", cls.work.name)
        else:
            cls.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(cls.work.name, "panel"))
        cls.server = ServerSide(PANEL_PORT, os.path.join(cls.work.name, "panel"))
        cls.echo = AddressEcho()

    @classmethod
    def tearDownClass(cls):
        cls.echo.close()
        cls.server.close()
        cls.work.cleanup()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.work.name)
        self.program = Program(self.home, self.server, DRIVER_PORT)
        self.settings_before = self.program.use_panel()
        os.environ["LOCALAPPDATA"] = self.program.folders["local"]
        os.environ["WINSIM_STATE"] = self.program.folders["winsim"]

    def tearDown(self):
        self.program.restore_settings(self.settings_before)
        end_journey(self.program)

    def test_sign_up_trial_connect_bypass_disconnect_close(self):
        p = self.program
        p.start()
        self.assertEqual(p.state()["loginStep"], "Mobile")

        p.sign_up("09120000901")
        self.assertTrue(p.state()["signedIn"])
        self.assertEqual(p.text("statePill"), "بدون اشتراک")
        self.assertIn("token=***", p.state()["purchaseLink"])
        self.assertEqual(secrets_shown(p, "09120000901"), [])

        self.assertTrue(take_trial(p))
        self.assertEqual(p.text("renewButton"), "خرید اشتراک کامل")
        self.assertEqual(seen_from(GAME_HOST), PHYSICAL_ADDRESS, "no tunnel yet")

        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل", 90), p.state())
        self.assertEqual(p.text("powerLabel"), "قطع اتصال")
        self.assertEqual(secrets_shown(p, "09120000901"), [])
        age = tunnel_handshake_age()
        self.assertIsNotNone(age)
        self.assertLess(age, 240)
        self.assertFalse(p.item("modeTab_tcp")["enabled"], "the options are locked")
        # The internet's host sees the traffic come out of the tunnel.
        self.assertTrue(seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES), seen_from(GAME_HOST))

        # A bypass name through the machine's resolver: its direct route
        # through the physical gateway exists once it is answered.
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        self.assertEqual(routes_to("198.18.10.1/32"), ["198.18.0.1@c0"])
        self.assertEqual(seen_from("198.18.10.1"), PHYSICAL_ADDRESS, "the bypass leaves directly")
        # A name outside the rules: answered, no direct route.
        self.assertEqual(look_up("game.example.com"), "198.18.20.1")
        self.assertEqual(routes_to("198.18.20.1/32"), [])

        # Alt-tab to a game and back: the account is checked again, and the
        # status still tells of the connection.
        connected_pair = (p.text("statusTitle"), p.text("statusText"))
        self.assertEqual(connected_pair[0], "اتصال برقرار است")
        p.send(cmd="refocus")
        self.assertTrue(wait_for(lambda: self.server.last_request(
            "/api/wireguard-config").get("validate_only") is True, 15), "no check on return")
        time.sleep(1)  # the check's answer is applied
        self.assertEqual((p.text("statusTitle"), p.text("statusText")), connected_pair)
        self.assertEqual(p.text("statePill"), "متصل")

        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "آماده", 30))
        self.assertTrue(wait_for(lambda: not left_behind(p), 30),
                        left_behind(p))

        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p), [])
        store = p.store()
        for key in ("last_config", "last_server_id", "last_server_name"):
            self.assertNotIn(key, store)
        self.assertIs(store.get("last_connected"), False)

    def connect(self):
        self.program.click("powerButton")
        self.assertTrue(wait_for(lambda: self.program.text("statePill") == "متصل", 90),
                        self.program.state())

    def sign_up_and_connect(self, mobile):
        """A new account with its trial, connected."""
        self.program.start()
        self.program.sign_up(mobile)
        self.assertTrue(take_trial(self.program))
        self.connect()

    def assert_an_outside_stop_is_mended(self):
        p = self.program
        run("sc.exe", "stop", "WireGuardTunnel$Tarvolo", check=False)
        wait_until(lambda: p.state()["recovering"], RECOVERY_BEGINS_WITHIN,
                   "the watch to begin a recovery", seen=p.state)
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل"
                                 and not p.state()["busy"], 90), p.state())
        # The quality readout follows the connection again.
        wait_until(lambda: p.state()["linkCondition"] == "Good", 30,
                   "the readout back after the recovery", seen=p.state)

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
        self.assertTrue(wait_for(lambda: p.state()["loginStep"] == "Password"))
        p.type("passwordField", "1234")
        self.assertEqual(p.item("passwordField")["text"], "••••", "the PIN is never shown")
        p.assert_labelled(("passwordField", "رمز عبور ۴ رقمی"))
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
        self.assertEqual(left_behind(p), [], "the tunnel stopped first")
        self.assertEqual(p.close(), 0)

    def test_a_service_stopped_from_outside_comes_back_without_a_click(self):
        p = self.program
        self.sign_up_and_connect("09120000903")
        self.assert_an_outside_stop_is_mended()
        self.assertEqual(run("sc.exe", "query", "WireGuardTunnel$Tarvolo", check=False).returncode, 0)
        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p), [])

    def test_a_recovery_while_the_panel_is_out_of_reach_is_tried_again(self):
        p = self.program
        self.sign_up_and_connect("09120000911")
        # The server machine, panel and WireGuard servers, drops out of
        # reach; then the tunnel's service stops.
        testbed("exec", "net", "ip", "route", "add", "prohibit", SERVER_ADDRESS + "/32")
        try:
            run("sc.exe", "stop", "WireGuardTunnel$Tarvolo", check=False)
            wait_until(lambda: p.state()["recovering"], RECOVERY_BEGINS_WITHIN,
                       "the watch to begin a recovery", seen=p.state)
            # The recovery could not get configurations: it ends owed, the
            # recovering pair stays and nothing is left busy.
            self.assertTrue(wait_for(lambda: not p.state()["recovering"], 30), p.state())
            state = p.state()
            self.assertEqual(state["statusTitle"], "در حال بازیابی اتصال")
            self.assertFalse(state["busy"])
            self.assertTrue(p.item("powerButton")["enabled"])
        finally:
            testbed("exec", "net", "ip", "route", "del", "prohibit", SERVER_ADDRESS + "/32")
        # The watch comes back to it, within 45 s of the first recovery.
        self.assertTrue(wait_for(lambda: p.text("statusTitle") == "اتصال برقرار است"
                                 and not p.state()["busy"], 75), p.state())
        self.assertTrue(wait_for(lambda: tunnel_handshake_age() is not None, 30))
        self.assertTrue(seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES))
        self.assert_closes_clean()

    def test_a_change_of_network_takes_the_bypass_along(self):
        p = self.program
        self.sign_up_and_connect("09120000913")
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        self.assertEqual(seen_from("198.18.10.1"), PHYSICAL_ADDRESS)

        def routes_via(gateway):
            out = run("ip", "-j", "route", "show", check=False).stdout
            return [r["dst"] for r in json.loads(out or "[]") if r.get("gateway") == gateway]

        # The laptop moves to another network: another link, gateway and DNS.
        testbed("network", "second")
        try:
            # Within one watch period, the routes follow; the tunnel stays.
            self.assertTrue(wait_for(lambda: routes_to("198.18.10.1/32")
                                     == [SECOND_GATEWAY + "@c1"], NETWORK_FOLLOWED_WITHIN),
                            routes_to("198.18.10.1/32"))
            self.assertEqual(seen_from("198.18.10.1"), SECOND_ADDRESS)
            self.assertEqual(look_up("www.shop.ir"), "198.18.10.2")
            self.assertEqual(routes_to("198.18.10.2/32"), [SECOND_GATEWAY + "@c1"])
            self.assertEqual(seen_from("198.18.10.2"), SECOND_ADDRESS)
            self.assertTrue(wait_for(lambda: seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES),
                                     10), seen_from(GAME_HOST))
            # The move ends by removing the old routes (its last step).
            self.assertTrue(wait_for(lambda: routes_via("198.18.0.1") == [], 10),
                            "left through the old gateway: %s" % routes_via("198.18.0.1"))
            self.assertEqual(p.text("statePill"), "متصل")
            self.assertIn("NETWORK_MOVED", diagnostic_log(p))
        finally:
            testbed("network", "first")
        # And back: the routes return to the first link.
        self.assertTrue(wait_for(lambda: routes_to("198.18.10.1/32") == ["198.18.0.1@c0"],
                                 NETWORK_FOLLOWED_WITHIN),
                        routes_to("198.18.10.1/32"))
        self.assertTrue(wait_for(lambda: routes_via(SECOND_GATEWAY) == [], 10),
                        routes_via(SECOND_GATEWAY))
        self.assert_closes_clean()

    def test_a_network_gone_for_a_while_comes_back_on_another_link(self):
        p = self.program
        self.sign_up_and_connect("09120000915")
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        # Cable out, Wi-Fi off: no default route at all for 20 s.
        testbed("network", "none")
        try:
            time.sleep(20)
            # Nothing to follow: the routes and their records wait, and the
            # connection is not given up for that alone.
            self.assertEqual(routes_to("198.18.10.1/32"), ["198.18.0.1@c0"])
            self.assertEqual(p.text("statePill"), "متصل")
            # The network comes back on the other link.
            testbed("network", "second")
            self.assertTrue(wait_for(lambda: routes_to("198.18.10.1/32")
                                     == [SECOND_GATEWAY + "@c1"], NETWORK_FOLLOWED_WITHIN),
                            routes_to("198.18.10.1/32"))
            self.assertEqual(seen_from("198.18.10.1"), SECOND_ADDRESS)
            self.assertTrue(wait_for(lambda: seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES),
                                     15), seen_from(GAME_HOST))
            self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل"
                                     and not p.state()["busy"], 60), p.state())
        finally:
            testbed("network", "first")
        self.assertTrue(wait_for(lambda: routes_to("198.18.10.1/32") == ["198.18.0.1@c0"],
                                 NETWORK_FOLLOWED_WITHIN), routes_to("198.18.10.1/32"))
        self.assert_closes_clean()

    def test_killed_while_following_a_new_network_leaves_nothing_after_the_next_start(self):
        p = self.program
        self.sign_up_and_connect("09120000917")
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        # The program dies while it moves the routes (or about then).
        testbed("network", "second")
        time.sleep(0.03)
        p.kill()
        testbed("network", "first")
        p.start()
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل" and not p.state()["busy"],
                                 30), p.state())
        self.assertTrue(wait_for(lambda: routes_to("198.18.10.1/32") in ([], ["198.18.0.1@c0"]),
                                 NETWORK_FOLLOWED_WITHIN), routes_to("198.18.10.1/32"))
        self.assert_closes_clean()

    def assert_closes_clean(self):
        p = self.program
        self.assertEqual(p.close(), 0)
        self.assertEqual(left_behind(p), [])
        self.assertIs(p.store().get("last_connected"), False)
        self.assertNotIn("last_config", p.store())

    def test_killed_while_connected_the_next_start_takes_the_tunnel_back(self):
        p = self.program
        self.sign_up_and_connect("09120000907")

        p.kill()
        self.assertIsNotNone(tunnel_handshake_age(), "the tunnel outlives the program")
        p.start()
        self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل" and not p.state()["busy"],
                                 30), p.state())
        # The bypass works again: a name not asked before gets its route.
        self.assertEqual(look_up("www.shop.ir"), "198.18.10.2")
        self.assertEqual(routes_to("198.18.10.2/32"), ["198.18.0.1@c0"])
        self.assertTrue(seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES))
        # Watched: a stop from outside is noticed and mended.
        self.assert_an_outside_stop_is_mended()
        self.assert_closes_clean()

    def test_the_panel_down_at_start_shows_the_cache_and_connects_only_from_the_stored_tunnel(self):
        p = self.program
        p.start()
        p.sign_up("09120000908")
        self.assertTrue(take_trial(p))
        days_left = p.text("daysLeft")
        self.connect()
        # The program dies and the tunnel goes with the machine's restart.
        p.kill()
        run("sc.exe", "stop", "WireGuardTunnel$Tarvolo", check=False)
        self.assertTrue(wait_for(lambda: tunnel_handshake_age() is None, 30))

        p.use_panel(NO_PANEL)
        with self.subTest("connected when it ended: the stored tunnel comes back"):
            p.start()
            self.assertTrue(wait_for(lambda: p.text("statePill") == "متصل"
                                     and not p.state()["busy"], 60), p.state())
            self.assertTrue(p.state()["hasSub"])
            self.assertEqual(p.text("daysLeft"), days_left)
            self.assertTrue(wait_for(lambda: tunnel_handshake_age() is not None, 30))
            self.assertTrue(seen_from(GAME_HOST).startswith(TUNNEL_ADDRESSES))
            self.assert_closes_clean()

        with self.subTest("disconnected when it ended: the cache shows and connect is refused"):
            # Each child process the program waits for is logged: the
            # reconciliation's look at the tunnel among them.
            p.start({"QT_LOGGING_RULES": "tarvolo.children.debug=true"})
            # The start-up ends with the metadata request, whose failure
            # shows the offline pair over the cached subscription.
            offline_text = "حالت آفلاین؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود."
            self.assertTrue(wait_for(lambda: p.text("statusText") == offline_text, 60),
                            p.state())
            self.assertTrue(p.state()["offline"])
            self.assertTrue(p.state()["hasSub"])
            self.assertEqual(p.text("statusTitle"), "اشتراک تست فعال است")
            self.assertEqual(p.text("daysLeft"), days_left)
            p.click("powerButton")
            self.assertTrue(wait_for(lambda: p.text("statusTitle") == "اتصال ناموفق"
                                     and not p.state()["busy"], 60), p.state())
            self.assertEqual(p.text("statusText"),
                             "مسیر اتصال پیدا نشد؛ اینترنت را بررسی کنید و دوباره تلاش کنید.")
            self.assertFalse(p.state()["connected"])
            self.assertEqual(left_behind(p), [], "no tunnel started")
            failed_pair = (p.text("statusTitle"), p.text("statusText"))

            # An elevation prompt or an installer window takes the focus and
            # gives it back: the account's check and the reconciliation it
            # starts find nothing new, and the pair that tells why the
            # connect failed stays, with its report link.
            self.refocus_and_wait_for_the_checks()
            self.assertEqual((p.text("statusTitle"), p.text("statusText")), failed_pair)
            self.assertTrue(p.item("failureReportLink"), "the failure's report link is gone")

            # Once the user has moved on (a mode chosen), the next return
            # shows what the checks find.
            p.click("modeTab_tcp")
            self.assertTrue(wait_for(lambda: p.state()["selectedMode"] == "tcp", 10), p.state())
            self.refocus_and_wait_for_the_checks()
            self.assertEqual(p.text("statusTitle"), "اشتراک تست فعال است")
            self.assertIn(p.text("statusText"), (
                "اطلاعات آنلاین موقتاً در دسترس نیست؛ آخرین اطلاعات ذخیرهشده نمایش داده میشود.",
                "برای اتصال آمادهاید."))
            self.assertIsNone(p.item("failureReportLink"))
            self.assert_closes_clean()

    def refocus_and_wait_for_the_checks(self):
        """The window loses and regains the focus; waits until the account's
        check (which finds the panel out of reach) and the reconciliation's
        look at the tunnel service have ended."""
        p = self.program
        checks = p.log_count("subscription check failed")
        queries = p.log_count("child sc.exe")
        p.send(cmd="refocus")
        wait_until(lambda: p.log_count("subscription check failed") > checks, 30,
                   "the account's check to end")
        wait_until(lambda: p.log_count("child sc.exe") > queries, 30,
                   "the reconciliation's service query to end")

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
                # Without a subscription the power button buys one.
                self.assertEqual(p.text("powerLabel"), "خرید اشتراک")
                p.click("powerButton")
                self.assertTrue(wait_for(lambda: p.pages_opened(), 10), "no page opened")
                self.assertEqual(p.pages_opened(), [self.server.url + "/tarvolo/app-buy?token=***"])
                self.assertFalse(p.state()["busy"] or p.state()["connected"])
                self.assertEqual(p.text("statusTitle"), title, "nothing else happened")
                self.assertNotEqual(run("sc.exe", "query", "WireGuardTunnel$Tarvolo",
                                        check=False).returncode, 0, "no tunnel started")
                p.click("signOutButton")
                wait_until(lambda: not p.state()["signedIn"], 30, "the sign-out")
                self.assertEqual(p.close(), 0)

    def disconnect(self):
        p = self.program
        p.click("powerButton")
        self.assertTrue(wait_for(lambda: p.text("statePill") == "آماده"
                                 and not p.state()["busy"], 60), p.state())

    def test_switching_servers_and_reconnecting_at_once(self):
        """Each connect right after a disconnect installs the tunnel service
        again, while Windows may still be removing the old one."""
        p = self.program
        p.start()
        p.sign_up("09120000910")
        self.assertTrue(take_trial(p))
        for server, exit_prefix in (("fra", "198.19.101."), ("ams", "198.19.102."),
                                    ("fra", "198.19.101.")):
            with self.subTest(server=server):
                if p.state()["connected"]:
                    self.disconnect()
                p.click("serverTab_" + server)
                self.assertTrue(wait_for(lambda: p.state()["selectedServer"] == server, 10),
                                p.state())
                self.connect()
                self.assertTrue(seen_from(GAME_HOST).startswith(exit_prefix), seen_from(GAME_HOST))
        self.disconnect()
        self.connect()
        self.assertTrue(wait_for(lambda: tunnel_handshake_age() is not None, 30))
        self.assertTrue(seen_from(GAME_HOST).startswith("198.19.101."))
        self.assertEqual(look_up("bank.ir"), "198.18.10.1")
        self.assertEqual(routes_to("198.18.10.1/32"), ["198.18.0.1@c0"])
        self.assert_closes_clean()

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
        self.assertTrue(wait_for(lambda: not left_behind(p), 30),
                        left_behind(p))


if __name__ == "__main__":
    unittest.main(verbosity=2)
