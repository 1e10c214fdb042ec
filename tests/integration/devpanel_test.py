#!/usr/bin/python3
"""The development panel over HTTPS: the sign-in flows, subscriptions and
trial, tunnel configurations, faults on demand, bad requests, and a test
endpoint that answers loopback only (checked from the test bed's client
machine, with the panel in the server machine)."""
import base64
import json
import os
import re
import ssl
import subprocess
import tempfile
import unittest
import urllib.error
import urllib.request

DEVPANEL = os.environ["DEVPANEL"]
from testbed_support import TESTBED


class Panel:
    def __init__(self, *command):
        self.state = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen(list(command) + ["--state", self.state.name], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().split()[1]
        self.ca = self.process.stdout.readline().split()[1]
        self.context = ssl.create_default_context(cafile=self.ca)

    def call(self, path, body=None, bearer=None, raw=None):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        request = urllib.request.Request(self.url + path, data=data, method="POST" if data is not None else "GET")
        request.add_header("Content-Type", "application/json")
        if bearer:
            request.add_header("Authorization", "Bearer " + bearer)
        try:
            with urllib.request.urlopen(request, context=self.context, timeout=10) as answer:
                return answer.status, answer.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode()

    def json(self, path, body=None, bearer=None):
        return json.loads(self.call(path, body, bearer)[1])

    def close(self):
        """Stops the panel; gives what it wrote to its log."""
        self.process.terminate()
        log = self.process.communicate(timeout=10)[1]
        self.process.stdout.close()
        self.process.stderr.close()
        self.state.cleanup()
        return log


def public_key():
    private = subprocess.run(["wg", "genkey"], capture_output=True, text=True).stdout
    return subprocess.run(["wg", "pubkey"], input=private, capture_output=True, text=True).stdout.strip()


class DevPanel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.panel = Panel(DEVPANEL, "--listen", "127.0.0.1:0")

    @classmethod
    def tearDownClass(cls):
        cls.panel.close()

    def setUp(self):
        self.panel.json("/__test/reset", {})

    def sign_up(self, mobile, pin="1234"):
        started = self.panel.json("/api/app-auth-start", {"mobile": mobile})
        self.assertEqual((started["ok"], started["mode"]), (True, "otp"))
        code = self.panel.json("/__test/sms?mobile=" + mobile)["code"]
        verified = self.panel.json("/api/app-auth-verify", {"mobile": mobile, "code": code, "purpose": "register"})
        reply = self.panel.json("/api/app-set-pin", {"setup_token": verified["setup_token"], "pin": pin,
                                                     "pin_confirm": pin, "device_name": "Android Tarvolo"})
        self.assertTrue(reply["ok"])
        return reply

    def test_first_sign_in_then_pin_then_reset(self):
        reply = self.sign_up("09120000001")
        self.assertEqual(reply["user"]["mobile"], "09120000001")
        self.assertFalse(reply["has_active_subscription"])
        self.assertTrue(reply["trial_allowed"])
        self.assertIn("app", reply)

        self.assertEqual(self.panel.json("/api/app-auth-start", {"mobile": "09120000001"})["mode"], "password")
        again = self.panel.json("/api/app-login", {"mobile": "09120000001", "password": "1234", "device_name": "x"})
        self.assertTrue(again["ok"])
        self.assertNotEqual(again["token"], reply["token"])  # one token per sign-in
        wrong = self.panel.json("/api/app-login", {"mobile": "09120000001", "password": "4321", "device_name": "x"})
        self.assertEqual((wrong["ok"], wrong["error"]), (False, "invalid_credentials"))

        reset = self.panel.json("/api/app-auth-start", {"mobile": "09120000001", "purpose": "reset"})
        self.assertEqual((reset["mode"], reset["purpose"]), ("otp", "reset"))
        code = self.panel.json("/__test/sms?mobile=09120000001")["code"]
        bad = self.panel.json("/api/app-auth-verify", {"mobile": "09120000001", "code": "000000" if code != "000000" else "111111", "purpose": "reset"})
        self.assertEqual(bad["error"], "invalid_code")
        setup = self.panel.json("/api/app-auth-verify", {"mobile": "09120000001", "code": code, "purpose": "reset"})
        self.panel.json("/api/app-set-pin", {"setup_token": setup["setup_token"], "pin": "5678", "pin_confirm": "5678", "device_name": "x"})
        self.assertTrue(self.panel.json("/api/app-login", {"mobile": "09120000001", "password": "5678", "device_name": "x"})["ok"])

    def test_pins_are_never_stored_or_logged(self):
        own = Panel(DEVPANEL, "--listen", "127.0.0.1:0")
        try:
            original, self.panel = self.panel, own
            self.sign_up("09120000002", pin="9731")
            self.assertTrue(self.panel.json("/api/app-login", {"mobile": "09120000002", "password": "9731",
                                                               "device_name": "x"})["ok"])
            leaked = []
            for name in os.listdir(own.state.name):
                with open(os.path.join(own.state.name, name), "rb") as f:
                    if b"9731" in f.read():
                        leaked.append(name)
            self.assertEqual(leaked, [])
        finally:
            self.panel = original
            log = own.close()
        self.assertIn("SMS to 09120000002", log)
        self.assertNotIn("9731", log)

    def test_subscriptions_trial_and_configurations(self):
        token = self.sign_up("09120000003")["token"]
        key = public_key()
        body = {"token": token, "public_key": key, "validate_only": True, "selected_server": "auto"}
        none = self.panel.json("/api/wireguard-config", body, bearer=token)
        self.assertEqual((none["error"], none["trial_allowed"]), ("no_active_subscription", True))

        trial = self.panel.json("/api/app-activate-trial", {"token": token}, bearer=token)
        self.assertEqual(trial["subscription"]["source"], "trial")
        again = self.panel.json("/api/app-activate-trial", {"token": token}, bearer=token)
        self.assertEqual(again["error"], "trial_used")

        valid = self.panel.json("/api/wireguard-config", body, bearer=token)
        self.assertTrue(valid["ok"])
        self.assertNotIn("servers", valid)
        self.assertEqual([s["server_id"] for s in valid["available_servers"]], ["s1", "s2", "s3"])
        self.assertEqual(valid["quota"]["limit_bytes"], 1024 ** 3)

        configs = self.panel.json("/api/wireguard-config", {"token": token, "public_key": key,
                                                            "selected_server": "s2", "ui_mode": "udp"}, bearer=token)
        self.assertEqual([s["server_id"] for s in configs["servers"]], ["s2"])
        self.assertIn("PrivateKey = __CLIENT_PRIVATE_KEY__\n", configs["servers"][0]["config"])
        self.assertEqual(configs["windows"], {"bypass_rules": [".ir"]})
        self.panel.json("/__test/windows", {})
        self.assertNotIn("windows", self.panel.json("/api/wireguard-config", {"token": token, "public_key": key,
                                                                              "selected_server": "auto"}, bearer=token))
        # An exhausted plan: the check reports it, configurations are refused.
        self.panel.json("/__test/account", {"mobile": "09120000003", "plan": "exhausted"})
        checked = self.panel.json("/api/wireguard-config", body, bearer=token)
        self.assertEqual((checked["ok"], checked["quota"]["exceeded"]), (True, True))
        refused = self.panel.json("/api/wireguard-config", {"token": token, "public_key": key,
                                                            "selected_server": "auto", "ui_mode": "auto"}, bearer=token)
        self.assertEqual((refused["error"], refused["quota"]["exceeded"]), ("quota_exceeded", True))
        self.panel.json("/__test/account", {"mobile": "09120000003", "plan": "blocked"})
        self.assertEqual(self.panel.json("/api/wireguard-config", body, bearer=token)["error"], "blocked")

        record = self.panel.json("/__test/record?mobile=09120000003")
        self.assertEqual(record["public_key"], key)
        self.assertIn({"path": "/api/wireguard-config",
                       "members": ["token", "public_key", "validate_only", "selected_server"]}, record["requests"])
        self.assertNotIn("1234", json.dumps(record))

        self.panel.json("/__test/end-sessions", {})
        self.assertEqual(self.panel.json("/api/wireguard-config", body, bearer=token)["error"], "unauthorized")

    def test_a_blocked_account_gets_no_trial_and_cannot_take_one(self):
        self.panel.json("/__test/account", {"mobile": "09120000004", "plan": "blocked"})
        token = self.sign_up("09120000004")["token"]
        self.assertFalse(self.panel.json("/api/app-login", {"mobile": "09120000004", "password": "1234",
                                                            "device_name": "x"})["trial_allowed"])
        trial = self.panel.json("/api/app-activate-trial", {"token": token}, bearer=token)
        self.assertEqual(trial["error"], "blocked")
        body = {"token": token, "public_key": public_key(), "validate_only": True, "selected_server": "auto"}
        self.assertEqual(self.panel.json("/api/wireguard-config", body, bearer=token)["error"], "blocked")

    def test_the_trial_needs_one_token_in_body_and_header(self):
        token = self.sign_up("09120000005")["token"]
        other = self.sign_up("09120000006")["token"]
        for body, bearer in (({"token": other}, token), ({}, token), ({"token": token}, None)):
            self.assertEqual(self.panel.json("/api/app-activate-trial", body, bearer=bearer)["error"], "unauthorized")
        self.assertTrue(self.panel.json("/api/app-activate-trial", {"token": token}, bearer=token)["ok"])

    def test_codes_serve_their_purpose_and_sms_are_limited(self):
        mobile = "09120000007"
        self.panel.json("/api/app-auth-start", {"mobile": mobile})
        code = self.panel.json("/__test/sms?mobile=" + mobile)["code"]
        wrong = self.panel.json("/api/app-auth-verify", {"mobile": mobile, "code": code, "purpose": "reset"})
        self.assertEqual(wrong["error"], "invalid_code")
        right = self.panel.json("/api/app-auth-verify", {"mobile": mobile, "code": code, "purpose": "register"})
        self.assertTrue(right["ok"])
        answers = [self.panel.json("/api/app-auth-start", {"mobile": "09120000008"}) for _ in range(6)]
        self.assertEqual([a["ok"] for a in answers], [True] * 5 + [False])
        self.assertEqual(answers[-1]["error"], "rate_limited")

    def test_a_panel_down_a_private_key_and_http_errors_have_their_codes(self):
        self.panel.json("/__test/unavailable", {"on": True})
        status, text = self.panel.call("/api/app-auth-start", {"mobile": "09120000009"})
        self.assertEqual((status, json.loads(text)["error"]), (503, "server_unavailable"))
        self.panel.json("/__test/unavailable", {"on": False})

        for body in ({"mobile": "09120000009", "private_key": "x"}, {"mobile": "09120000009", "wgPrivateKey": "x"}):
            status, text = self.panel.call("/api/app-auth-start", body)
            self.assertEqual((status, json.loads(text)["error"]), (400, "private_key_sent"))
        for raw, code in ((b"not json", "bad_request"), (b'{"mobile": 5}', "bad_request"),
                          (b'{"token": "t", "validate_only": "yes"}', "bad_request"),
                          (b"x" * (65 * 1024), "payload_too_large")):
            status, text = self.panel.call("/api/wireguard-config", raw=raw)
            self.assertEqual(json.loads(text)["error"], code, raw[:20])
            self.assertLess(status, 500)
        status, text = self.panel.call("/api/nothing-here")
        self.assertEqual((status, json.loads(text)["error"]), (404, "not_found"))

    def test_every_client_key_gets_an_address_of_its_own(self):
        token = self.sign_up("09120000010")["token"]
        self.panel.json("/api/app-activate-trial", {"token": token}, bearer=token)
        addresses, last = set(), None
        for _ in range(260):
            key = base64.b64encode(os.urandom(32)).decode()
            last = self.panel.json("/api/wireguard-config", {"token": token, "public_key": key,
                                                             "selected_server": "s1", "ui_mode": "auto"}, bearer=token)
            if last["ok"]:
                addresses.add(re.search(r"Address = (\S+)", last["servers"][0]["config"]).group(1))
        self.assertEqual(len(addresses), 253)  # 198.19.77.2 to .254, none given twice
        self.assertEqual(last["error"], "server_unavailable")

    def test_faults_and_bad_requests_answer_without_crashing(self):
        self.panel.json("/__test/fault", {"path": "/api/app-login", "kind": "html", "status": 502})
        status, text = self.panel.call("/api/app-login", {"mobile": "x"})
        self.assertEqual(status, 502)
        self.assertTrue(text.startswith("<html>"))
        for raw in (b"not json", b"[1,2]", b"{\"mobile\": 5}", b"x" * (65 * 1024)):
            status, text = self.panel.call("/api/app-auth-start", raw=raw)
            self.assertIn(status, (200, 400, 413), raw[:20])
            if text:
                self.assertFalse(json.loads(text)["ok"])
        self.assertEqual(self.panel.json("/api/app-auth-start", {"mobile": "9121234567"})["error"], "invalid_mobile")
        status, _ = self.panel.call("/tarvolo/app-buy?token=abc")
        self.assertEqual(status, 200)


@unittest.skipUnless(os.environ.get("TESTBED_PREFIX"), "needs the test bed")
class TestEndpointIsLoopbackOnly(unittest.TestCase):
    def test_refused_from_another_machine(self):
        panel = Panel(TESTBED, "exec", "server", DEVPANEL, "--listen", "198.18.1.2:0")
        try:
            port = panel.url.rsplit(":", 1)[1]
            asked = subprocess.run([TESTBED, "exec", "client", "curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                    "--cacert", panel.ca, "https://198.18.1.2:%s/__test/sms?mobile=09120000001" % port],
                                   capture_output=True, text=True, timeout=30)
            self.assertEqual(asked.stdout, "403")
            meta = subprocess.run([TESTBED, "exec", "client", "curl", "-s", "--cacert", panel.ca,
                                   "https://198.18.1.2:%s/api/app-meta" % port], capture_output=True, text=True, timeout=30)
            self.assertTrue(json.loads(meta.stdout)["ok"])
        finally:
            panel.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
