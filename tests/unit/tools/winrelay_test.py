#!/usr/bin/python3
"""The Linux side of the stand-ins' Windows face (tools/winrelay): Windows
command lines read by Windows' rules, Windows paths mapped into a prefix
and never out of it, the paths inside PowerShell scripts, and the server's
handling of a connection (its token, a relay that goes away). The relay
itself, under wine, is tested by tests/windows/relay_test.cpp."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, "tools", "winrelay"))
import relay_server  # noqa: E402
import windows_command_line  # noqa: E402
from windows_paths import PathRefused, Prefix  # noqa: E402

ECHO = os.path.join(ROOT, "tests", "windows", "relay_echo.py")


def quoted(argument):
    """One argument as Windows' libraries (and QProcess) quote it."""
    if argument and not any(c in argument for c in ' \t"'):
        return argument
    out, backslashes = ['"'], 0
    for c in argument:
        if c == "\\":
            backslashes += 1
            continue
        out.append("\\" * (2 * backslashes + 1 if c == '"' else backslashes) + c)
        backslashes = 0
    return "".join(out) + "\\" * (2 * backslashes) + '"'


class CommandLine(unittest.TestCase):
    def test_lines_split_as_the_c_runtime_splits_them(self):
        cases = [
            ("p a b", ["p", "a", "b"]),
            ("p", ["p"]),
            ("p   ", ["p"]),
            ("", [""]),
            ("p \t a\t\tb  ", ["p", "a", "b"]),
            # The program name: quotes only group, backslashes are characters.
            (r'"C:\Program Files\x.exe" arg', [r"C:\Program Files\x.exe", "arg"]),
            (r'"C:\a\"b.exe c', [r"C:\a\b.exe", "c"]),
            (r'C:\a"b c"d.exe e', [r"C:\ab cd.exe", "e"]),
            # Empty arguments.
            ('p ""', ["p", ""]),
            ('p "" "" x', ["p", "", "", "x"]),
            # Quotes group and vanish; "" inside quotes is a quote.
            ('p "a b" c', ["p", "a b", "c"]),
            ('p a"b c"d', ["p", "ab cd"]),
            ('p "a""b c"', ["p", 'a"b c']),
            ('p """"', ["p", '"']),
            ('p "unterminated', ["p", "unterminated"]),
            ('p "a b"c" d"', ["p", "a bc d"]),
            # Backslashes: special only before a quote.
            (r"p a\b\\c\\\d", ["p", r"a\b\\c\\\d"]),
            (r'p \"', ["p", '"']),
            (r'p a\\"b c"', ["p", r"a\b c"]),
            (r'p a\\\"b', ["p", r'a\"b']),
            (r'p "C:\Program Files\\"', ["p", "C:\\Program Files\\"]),
            (r'p "ends\\\\" next', ["p", "ends\\\\", "next"]),
            # Text of any script, Persian included.
            ('p "سلام دنیا" ترولو', ["p", "سلام دنیا", "ترولو"]),
            ("p 'single quotes' stay", ["p", "'single", "quotes'", "stay"]),
            # Line ends are no separators: a script over several lines is one.
            ('p -Command "$a=1\r\nif ($a) {\n  x\n}"', ["p", "-Command", "$a=1\r\nif ($a) {\n  x\n}"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(windows_command_line.split(line), expected)

    def test_quoted_arguments_come_back_whole(self):
        arguments = ["", " ", "plain", "two words", 'say "hi"', '"', '""', "\\", "\\\\", 'a\\"b',
                     "C:\\Program Files\\", "\\\\server\\share\\", "tab\there", "سلام دنیا",
                     "%PATH% ^& $HOME `x` ;|<>"]
        line = "relay " + " ".join(quoted(argument) for argument in arguments)
        self.assertEqual(windows_command_line.split(line), ["relay"] + arguments)


class PrefixFiles(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.prefix = os.path.join(self.work.name, "prefix")
        c = os.path.join(self.prefix, "drive_c")
        for folder in ("windows/system32", "Program Files/WireGuard", "users/Public",
                       "users/root"):
            os.makedirs(os.path.join(c, folder))
        open(os.path.join(c, "Program Files/WireGuard/wg.exe"), "w").close()
        os.symlink("/etc", os.path.join(c, "users/Public/out"))
        os.makedirs(os.path.join(self.prefix, "home/Desktop"))
        os.symlink(os.path.join(self.prefix, "home/Desktop"), os.path.join(c, "users/root/Desktop"))
        self.c = os.path.realpath(c)
        self.files = Prefix(self.prefix)

    def tearDown(self):
        self.work.cleanup()

    def test_windows_paths_name_the_prefixs_files(self):
        wg = os.path.join(self.c, "Program Files/WireGuard/wg.exe")
        cases = [
            (r"C:\Program Files\WireGuard\wg.exe", None, wg),
            (r"c:\PROGRAM FILES\wireguard\WG.EXE", None, wg),  # any letter case
            ("C:/Program Files/WireGuard/wg.exe", None, wg),
            (r"C:\Program Files\WireGuard.\wg.exe  ", None, wg),  # trailing dots and spaces go
            (r"C:\users\..\..\..\windows", None, os.path.join(self.c, "windows")),
            ("wg.exe", r"C:\Program Files\WireGuard", wg),  # relative to the working folder
            (r"..\WireGuard\.\wg.exe", r"C:\Program Files\WireGuard\\", wg),
            (r"\windows\system32", r"C:\users\Public", os.path.join(self.c, "windows/system32")),
            (r"C:\users\Public\New Folder\Tarvolo.conf", None,
             os.path.join(self.c, "users/Public/New Folder/Tarvolo.conf")),  # not there yet
            (r"C:\users\root\Desktop\report.txt", None,  # a link inside the prefix
             os.path.join(os.path.realpath(self.prefix), "home/Desktop/report.txt")),
            ("C:\\", None, self.c),
        ]
        for path, folder, expected in cases:
            with self.subTest(path=path, folder=folder):
                self.assertEqual(self.files.to_linux(path, folder), expected)

    def test_paths_outside_the_prefix_are_refused(self):
        cases = [
            (r"Z:\etc\passwd", None, "only drive C:"),
            (r"D:\Tarvolo.conf", None, "only drive C:"),
            (r"\\server\share\Tarvolo.conf", None, "UNC and device"),
            (r"\\?\C:\Tarvolo.conf", None, "UNC and device"),
            ("//server/share", None, "UNC and device"),
            ("C:Tarvolo.conf", None, "relative to a drive's own folder"),
            ("Tarvolo.conf", None, "without a working folder"),
            ("Tarvolo.conf", r"Z:\tmp", "only drive C:"),
            (r"..\..\etc\passwd", r"Z:\tmp", "only drive C:"),
            (r"C:\users\Public\out\passwd", None, "leads out of the wine prefix"),
            (r"c:\USERS\public\OUT", None, "leads out of the wine prefix"),
            (r"C:\Tarvolo.conf:secret", None, "not a Windows file name"),
            ("C:\\a\x01b", None, "not a Windows file name"),
            (r"C:\a<b", None, "not a Windows file name"),
        ]
        for path, folder, why in cases:
            with self.subTest(path=path, folder=folder):
                with self.assertRaises(PathRefused) as refused:
                    self.files.to_linux(path, folder)
                self.assertIn(why, str(refused.exception))

    def test_the_prefixs_files_are_named_as_windows_names_them(self):
        cases = [
            (os.path.join(self.c, "Program Files/WireGuard/wg.exe"),
             r"C:\Program Files\WireGuard\wg.exe"),
            (self.c, "C:\\"),
            (os.path.join(self.c, "users/../windows"), r"C:\windows"),
            (os.path.join(self.prefix, "home/Desktop"), None),
            ("/etc/passwd", None),
            (self.c + "-other/x", None),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.files.to_windows(path), expected)

    def test_paths_in_scripts_are_mapped_and_nothing_else(self):
        server = relay_server.Server(self.prefix)
        public = os.path.join(self.c, "users/Public")
        cases = [
            # The firewall clean-up's path, twice; the group's name is no path.
            ("Get-NetFirewallRule -Group 'Tarvolo Bypass Observer'\n"
             "if(Test-Path -LiteralPath 'C:\\users\\Public\\ids.txt'){\n"
             "  Get-Content -LiteralPath 'c:\\USERS\\public\\ids.txt' | ForEach-Object {",
             "Get-NetFirewallRule -Group 'Tarvolo Bypass Observer'\n"
             "if(Test-Path -LiteralPath '%s/ids.txt'){\n"
             "  Get-Content -LiteralPath '%s/ids.txt' | ForEach-Object {" % (public, public)),
            # A quote in the path, doubled in the literal, typographic ones too.
            ("Test-Path -LiteralPath 'C:\\users\\Public\\it''s \u2019\u2018x\u2019\u2019.exe'",
             "Test-Path -LiteralPath '%s/it''s \u2018\u2018x\u2019\u2019.exe'" % public),
            # Literals that are no Windows paths, and a double-quoted string.
            ("$p='198.18.0.0/15'; $gw='fd00::1'; $ns='.ir'; Write-Output \"C:\\x 'y'\"",
             "$p='198.18.0.0/15'; $gw='fd00::1'; $ns='.ir'; Write-Output \"C:\\x 'y'\""),
            ("Write-Output 'unterminated C:\\x", "Write-Output 'unterminated C:\\x"),
        ]
        for script, expected in cases:
            with self.subTest(script=script):
                self.assertEqual(server.map_script(script, None), expected)
                self.assertEqual(server.script_line((script + "\r\n").encode(), None),
                                 (expected + "\r\n").encode())
        for script, why in [
                ("Start-Process -FilePath 'C:\\windows\\notepad.exe' -Verb RunAs",
                 "starts a program"),
                ("start-process 'x'", "starts a program"),
                ("Test-Path -LiteralPath 'Z:\\etc\\shadow'", "only drive C:"),
                ("Test-Path -LiteralPath 'C:\\users\\Public\\out\\shadow'", "leads out")]:
            with self.subTest(script=script):
                with self.assertRaises((relay_server.Refused, PathRefused)) as refused:
                    server.map_script(script, None)
                self.assertIn(why, str(refused.exception))


def frame(kind, payload=b""):
    return kind + len(payload).to_bytes(4, "big") + payload


class Connection(unittest.TestCase):
    """The server on loopback, talked to as the relay talks to it."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        os.makedirs(os.path.join(self.work.name, "drive_c", "windows"))
        self.server = relay_server.Server(self.work.name, extra_tools=[("relay-echo.exe", ECHO)])
        self.listener = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            self.server.serve(self.listener)
        except OSError:
            pass  # the listener closed at the test's end

    def tearDown(self):
        self.listener.close()
        with self.server.lock:
            for process in self.server.running:
                process.kill()
        self.work.cleanup()

    def call(self, token, line):
        conn = socket.create_connection(self.listener.getsockname(), timeout=60)
        conn.sendall(frame(b"T", token) + frame(b"M", b"C:\\windows\\system32\\relay-echo.exe")
                     + frame(b"L", line.encode()) + frame(b"W", b"C:\\users\\Public"))
        return conn

    def read_frame(self, conn):
        header = conn.recv(5, socket.MSG_WAITALL)
        if not header:
            return None
        size = int.from_bytes(header[1:], "big")
        return header[:1], conn.recv(size, socket.MSG_WAITALL) if size else b""

    def test_a_connection_without_the_token_gets_nothing(self):
        wrong = bytes(reversed(self.server.token))
        for token in (wrong, self.server.token[:-1], b""):
            with self.subTest(token=token):
                conn = self.call(token, "relay-echo.exe exit 3")
                try:
                    self.assertIsNone(self.read_frame(conn))
                except ConnectionResetError:
                    pass  # closed with the call unread: also nothing
                finally:
                    conn.close()

    def test_a_relay_that_goes_away_ends_its_stand_in(self):
        conn = self.call(self.server.token, "relay-echo.exe lines")
        conn.sendall(frame(b"I", b"hello\n"))
        self.assertEqual(self.read_frame(conn), (b"O", b"echo: hello\n"))
        with self.server.lock:
            running = list(self.server.running)
        self.assertEqual(len(running), 1)
        conn.close()  # as when the Windows process is ended
        try:
            running[0].wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("waited 60 s for the stand-in to be ended; it still runs")


if __name__ == "__main__":
    unittest.main()
