#!/usr/bin/python3
"""The Linux side of the stand-ins' Windows face. A Windows program under
wine starts one of Windows' tools by its Windows path (sc.exe in the system
folder, wireguard.exe in Program Files, ...); that file is the relay
(relay.c), which hands its command line, working folder and standard input
to this server over loopback. The server reads the command line by
Windows' rules, maps the Windows paths the tool takes to the prefix's
files, runs the matching stand-in of tools/winsim (never through a shell)
and streams its standard output and error and then its exit code back.

  relay_server.py --prefix PREFIX [--stand-ins DIR] [--search-path PATH]
                  [--tool NAME.exe=PROGRAM]...

Once it listens on 127.0.0.1 (a port the system picks) it writes
PREFIX/drive_c/windows/winsim-relay.txt, "PORT TOKEN", readable only by its
owner; a relay must send that token first. The file goes when the server
ends (SIGTERM, SIGINT), and so do the stand-ins still running. Stand-ins
run with the server's own environment (WINSIM_STATE and the rest) and
WINSIM_RELAYED=1. --tool adds a program of the caller's own under a tool
name (tests); what the relay sends never chooses a program.

A frame is a type byte, a 4-byte big-endian length and that many bytes.
From the relay: T token, M its own file's path, L the command line, W the
working folder (UTF-8, in that order), then I standard input as it comes
and Z its end. From the server: O standard output, E standard error, as
they come, then X the exit code (4 bytes, big-endian), after which it
closes. A refused call gets a message on E and the code 50
(ERROR_NOT_SUPPORTED)."""
import argparse
import hmac
import ipaddress
import ntpath
import os
import re
import secrets
import signal
import socket
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.realpath(__file__))
STAND_INS = os.path.join(os.path.dirname(HERE), "winsim")
sys.path.insert(0, HERE)
sys.path.insert(0, STAND_INS)
import windows_command_line  # noqa: E402
import windows_paths  # noqa: E402
import winsim_common  # noqa: E402  (PowerShell's reading of quotes)

CONFIG_NAME = "winsim-relay.txt"  # in the prefix's Windows folder
REFUSED = 50  # ERROR_NOT_SUPPORTED
MAX_FRAME = 1 << 20
HELLO_SECONDS = 10
CLOSE_SECONDS = 10  # for the relay to close its side after the exit code
# Windows' PATH in a prefix, with WireGuard's folder as its installer adds
# it: where.exe searches the working folder and then these.
SEARCH_PATH = ("C:\\windows\\system32;C:\\windows;C:\\windows\\system32\\wbem;"
               "C:\\windows\\system32\\WindowsPowerShell\\v1.0;C:\\Program Files\\WireGuard")
WG_COMMANDS = ("genkey", "genpsk", "pubkey", "show")
START_PROCESS = re.compile(r"start-process", re.IGNORECASE)


class Refused(Exception):
    """The call is not one the relay runs."""


class ProtocolError(Exception):
    pass


class Plan:
    """A stand-in's arguments, environment additions, and the filters its
    standard input and output pass through line by line (None: as they
    come)."""

    def __init__(self, args, env=None, input_line=None, output_line=None):
        self.args = args
        self.env = env or {}
        self.input_line = input_line
        self.output_line = output_line


def quote(value):
    """A PowerShell single-quoted literal."""
    return "'" + re.sub("([%s])" % winsim_common.SINGLE_QUOTES, r"\1\1", value) + "'"


def lines_through(data, pending, line_filter):
    """The complete lines of pending + data, each through the filter (line
    ends kept), and what is left of an unfinished line."""
    pending += data
    *lines, pending = pending.split(b"\n")
    return b"".join(line_filter(line + b"\n") for line in lines), pending


class Server:
    def __init__(self, prefix, stand_ins=STAND_INS, search_path=SEARCH_PATH, extra_tools=()):
        self.prefix = windows_paths.Prefix(prefix)
        self.search_path = [folder for folder in search_path.split(";") if folder]
        self.tools = {
            "sc.exe": (self.plain, (1060, 1061, 1062, 1639)),
            "fltmc.exe": (self.plain, ()),
            "ipconfig.exe": (self.plain, ()),
            "taskkill.exe": (self.taskkill, ()),
            "where.exe": (self.where, ()),
            "powershell.exe": (self.powershell, ()),
            "wireguard.exe": (self.wireguard, ()),
            "wg.exe": (self.wg, ()),
        }
        self.programs = {name: os.path.join(stand_ins, name) for name in self.tools}
        for name, program in extra_tools:
            self.tools[name.lower()] = (self.plain, ())
            self.programs[name.lower()] = os.path.abspath(program)
        self.token = secrets.token_hex(32).encode()
        self.environment = dict(os.environ, WINSIM_RELAYED="1")
        self.running = set()
        self.lock = threading.Lock()

    # --- what each tool takes -------------------------------------------------

    def plain(self, args, folder):
        return Plan(args)

    def taskkill(self, args, folder):
        if any(arg.upper().startswith(("/PID", "-PID")) for arg in args):
            raise Refused("taskkill.exe /PID is refused: the number is a Windows process's, and "
                          "the same number on Linux may be an unrelated process")
        return Plan(args)  # the stand-in knows no other form, /IM included

    def wg(self, args, folder):
        if args and args[0] not in WG_COMMANDS:
            raise Refused("wg.exe %s is refused: only %s are relayed (the others take Linux "
                          "file paths or change interfaces)" % (args[0], ", ".join(WG_COMMANDS)))
        return Plan(args)

    def wireguard(self, args, folder):
        if len(args) == 2 and args[0].lower() == "/installtunnelservice":
            return Plan([args[0], self.prefix.to_linux(args[1], folder)])
        return Plan(args)

    def where(self, args, folder):
        for arg in args:
            if re.search(r"[\\/:]", arg):
                raise Refused("where.exe %s is refused: only a file name is searched for" % arg)
        folders = []
        for windows in [folder] + self.search_path:
            try:
                linux = self.prefix.to_linux(windows)
            except windows_paths.PathRefused:
                continue
            if self.prefix.to_windows(linux) is not None:
                folders.append(linux)
        return Plan(args, env={"PATH": os.pathsep.join(folders)}, output_line=self.windows_line)

    def powershell(self, args, folder):
        for i, arg in enumerate(args):
            if arg.lower() == "-command":
                if args[i + 1:] == ["-"]:
                    return Plan(args, input_line=lambda line: self.script_line(line, folder))
                # PowerShell takes the rest of the line as the script.
                return Plan(args[:i + 1] + [self.map_script(" ".join(args[i + 1:]), folder)])
        return Plan(args)  # the stand-in names what is missing

    # --- Windows paths in and out ---------------------------------------------

    def map_script(self, text, folder):
        """The script with each single-quoted literal that is a Windows path
        replaced by the prefix's file. A script that starts a program is
        refused."""
        if START_PROCESS.search(text):
            raise Refused("powershell.exe: a script that starts a program is refused: the "
                          "stand-in would start a Windows program as a Linux one (and wine "
                          "runs every program elevated already)")
        out = []
        i = 0
        while i < len(text):
            c = text[i]
            if c == '"':  # a double-quoted string: its quotes are not literals
                end = text.find('"', i + 1)
                while end != -1 and text[end - 1] == "`":
                    end = text.find('"', end + 1)
                end = len(text) if end == -1 else end + 1
                out.append(text[i:end])
                i = end
            elif c in winsim_common.SINGLE_QUOTES:
                try:
                    value, end = winsim_common.read_single_quoted(text, i)
                except winsim_common.ScriptError:
                    out.append(text[i:])
                    break
                if windows_paths.looks_like_path(value):
                    out.append(quote(self.prefix.to_linux(value, folder)))
                else:
                    out.append(text[i:end])
                i = end
            else:
                out.append(c)
                i += 1
        return "".join(out)

    def script_line(self, line, folder):
        text = line.decode("utf-8", "surrogateescape")
        return self.map_script(text, folder).encode("utf-8", "surrogateescape")

    def windows_line(self, line):
        """A line naming one of the prefix's files names it as Windows does."""
        body = line.rstrip(b"\r\n")
        windows = self.prefix.to_windows(body.decode("utf-8", "surrogateescape"))
        if windows is None:
            return line
        return windows.encode("utf-8", "surrogateescape") + line[len(body):]

    def working_folder(self, folder):
        try:
            linux = self.prefix.to_linux(folder)
        except windows_paths.PathRefused:
            return self.prefix.drive_c
        return linux if os.path.isdir(linux) else self.prefix.drive_c

    # --- the calls --------------------------------------------------------------

    def serve(self, listener):
        while True:
            conn, _ = listener.accept()
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        with conn:
            try:
                if not ipaddress.ip_address(conn.getpeername()[0]).is_loopback:
                    return
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                conn.settimeout(HELLO_SECONDS)
                frames = Frames(conn)
                if not hmac.compare_digest(frames.expect(b"T"), self.token):
                    log("a connection without the token, closed")
                    return
                module, line, folder = (frames.expect(kind).decode("utf-8")
                                        for kind in (b"M", b"L", b"W"))
                conn.settimeout(None)
            except (OSError, ProtocolError, UnicodeDecodeError) as error:
                log("a connection closed before its call: %s" % error)
                return
            Call(self, conn, frames).run(module, line, folder)


class Frames:
    def __init__(self, conn):
        self.conn = conn

    def exact(self, size):
        data = bytearray()
        while len(data) < size:
            chunk = self.conn.recv(size - len(data))
            if not chunk:
                if data:
                    raise ProtocolError("a frame cut short")
                return None
            data += chunk
        return bytes(data)

    def read(self):
        """(type, payload), None when the relay has closed."""
        header = self.exact(5)
        if header is None:
            return None
        size = int.from_bytes(header[1:], "big")
        if size > MAX_FRAME:
            raise ProtocolError("a frame of %d bytes" % size)
        payload = self.exact(size) if size else b""
        if payload is None:
            raise ProtocolError("a frame cut short")
        return header[:1], payload

    def expect(self, kind):
        frame = self.read()
        if frame is None or frame[0] != kind:
            raise ProtocolError("expected a %s frame" % kind.decode())
        return frame[1]


class Call:
    """One relayed run of a stand-in."""

    def __init__(self, server, conn, frames):
        self.server = server
        self.conn = conn
        self.frames = frames
        self.send_lock = threading.Lock()
        self.process = None
        self.refusal = None

    def send(self, kind, payload):
        with self.send_lock:
            try:
                self.conn.sendall(kind + len(payload).to_bytes(4, "big") + payload)
            except OSError:
                pass  # the relay is gone; its stand-in is being ended

    def refuse(self, tool, message):
        log("refused %s: %s" % (tool, message))
        self.send(b"E", ("winsim relay: refused: %s\r\n" % message).encode("utf-8"))
        self.send(b"X", REFUSED.to_bytes(4, "big"))

    def run(self, module, line, folder):
        server = self.server
        tool = ntpath.basename(module).lower()
        if tool not in server.tools:
            self.refuse(tool, "%s is not one of the tools the stand-ins' relay runs" % tool)
            self.close()
            return
        prepare, wide_codes = server.tools[tool]
        try:
            plan = prepare(windows_command_line.split(line)[1:], folder)
            environment = dict(server.environment, **plan.env)
            with server.lock:
                self.process = subprocess.Popen(
                    [server.programs[tool]] + plan.args, cwd=server.working_folder(folder),
                    env=environment, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, close_fds=True)
                server.running.add(self.process)
        except (Refused, windows_paths.PathRefused) as error:
            self.refuse(tool, str(error))
            self.close()
            return
        except (OSError, ValueError) as error:
            self.refuse(tool, "%s cannot start: %s" % (tool, error))
            self.close()
            return
        pumps = [threading.Thread(target=self.pump_out, args=(self.process.stdout, b"O",
                                                              plan.output_line), daemon=True),
                 threading.Thread(target=self.pump_out, args=(self.process.stderr, b"E", None),
                                  daemon=True)]
        incoming = threading.Thread(target=self.pump_in, args=(plan.input_line,), daemon=True)
        for thread in pumps + [incoming]:
            thread.start()
        for thread in pumps:
            thread.join()
        code = self.process.wait()
        with server.lock:
            server.running.discard(self.process)
        if self.refusal:
            self.refuse(tool, self.refusal)
        else:
            code = 1 if code < 0 else next((c for c in wide_codes if c & 0xFF == code), code)
            self.send(b"X", code.to_bytes(4, "big"))
        self.close(incoming)

    def pump_out(self, stream, kind, line_filter):
        pending = b""
        while True:
            data = os.read(stream.fileno(), 65536)
            if not data:
                break
            if line_filter:
                data, pending = lines_through(data, pending, line_filter)
            if data:
                self.send(kind, data)
        if pending:
            self.send(kind, line_filter(pending))
        stream.close()

    def pump_in(self, line_filter):
        """The relay's standard input to the stand-in's, its end included,
        until the relay closes the connection. A relay that goes away (its
        process ended) ends the stand-in."""
        stdin = self.process.stdin
        pending = b""
        try:
            while True:
                frame = self.frames.read()
                if frame is None:
                    break
                kind, data = frame
                if kind not in (b"I", b"Z"):
                    raise ProtocolError("an unexpected %r frame" % kind)
                if stdin.closed:
                    continue  # after its end or a refusal: read, to close cleanly
                try:
                    if kind == b"I":
                        if line_filter:
                            data, pending = lines_through(data, pending, line_filter)
                        self.write(stdin, data)
                    else:
                        if pending:
                            self.write(stdin, line_filter(pending))
                        self.close_input()
                except (Refused, windows_paths.PathRefused) as error:
                    self.refusal = str(error)
                    self.close_input()
                    self.process.kill()
        except (OSError, ProtocolError):
            pass
        self.close_input()
        # The call closes only once the stand-in has ended: one still running
        # lost its relay.
        if self.process.poll() is None:
            self.process.kill()

    def close_input(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass

    def close(self, incoming=None):
        """Ends the call after its exit code: the relay reads it, exits and
        closes its side; what it still sends is read, so that the closing
        is not a reset, which could take the exit code with it."""
        try:
            self.conn.shutdown(socket.SHUT_WR)
        except OSError:
            return
        if incoming is None:
            self.conn.settimeout(CLOSE_SECONDS)
            try:
                while self.conn.recv(65536):
                    pass
            except OSError:
                pass
            return
        incoming.join(CLOSE_SECONDS)
        if incoming.is_alive():  # a relay that does not close
            try:
                self.conn.shutdown(socket.SHUT_RD)
            except OSError:
                pass
            incoming.join()

    @staticmethod
    def write(stdin, data):
        try:
            stdin.write(data)
            stdin.flush()
        except BrokenPipeError:
            pass  # the stand-in no longer reads; its end is on its way


def log(message):
    sys.stderr.write("winsim relay: %s\n" % message)
    sys.stderr.flush()


def write_config(path, port, token):
    """PORT TOKEN, readable only by the prefix's owner, put in place whole."""
    partial = path + ".new"
    fd = os.open(partial, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        os.fchmod(f.fileno(), 0o600)
        f.write("%d %s\n" % (port, token.decode()))
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--stand-ins", default=STAND_INS)
    parser.add_argument("--search-path", default=SEARCH_PATH)
    parser.add_argument("--tool", action="append", default=[], metavar="NAME.exe=PROGRAM")
    options = parser.parse_args()
    extra = [tuple(tool.split("=", 1)) for tool in options.tool]
    if any(len(tool) != 2 for tool in extra):
        parser.error("--tool takes NAME.exe=PROGRAM")
    server = Server(options.prefix, options.stand_ins, options.search_path, extra)
    windows = server.prefix.to_linux("C:\\windows")
    if not os.path.isdir(windows):
        parser.error("%s is not a wine prefix (no drive_c/windows)" % options.prefix)
    config = os.path.join(windows, CONFIG_NAME)

    def stop(signum, frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        write_config(config, listener.getsockname()[1], server.token)
        server.serve(listener)
    finally:
        listener.close()
        try:
            os.remove(config)
        except OSError:
            pass
        with server.lock:
            for process in server.running:
                if process.poll() is None:
                    process.kill()


if __name__ == "__main__":
    main()
