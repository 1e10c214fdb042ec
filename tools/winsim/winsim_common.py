"""Shared pieces of the Windows stand-ins: PowerShell literal reading,
Windows-style output and failure."""
import os
import sys
import tempfile

# Characters Windows PowerShell treats as a single quote.
SINGLE_QUOTES = "'\u2018\u2019\u201a\u201b"


class ScriptError(Exception):
    """The script is not one the stand-in knows."""


def read_single_quoted(text, start):
    """Reads the single-quoted literal that begins at text[start] by
    PowerShell's rules (a quote character followed by another one stands for
    the second). Returns (value, index after the closing quote)."""
    if start >= len(text) or text[start] not in SINGLE_QUOTES:
        raise ScriptError("expected a single-quoted string at offset %d" % start)
    value = []
    i = start + 1
    while i < len(text):
        c = text[i]
        if c in SINGLE_QUOTES:
            if i + 1 < len(text) and text[i + 1] in SINGLE_QUOTES:
                value.append(text[i + 1])
                i += 2
                continue
            return "".join(value), i + 1
        value.append(c)
        i += 1
    raise ScriptError("unterminated single-quoted string")


def expect(text, at, fixed):
    """Checks that `fixed` stands at text[at]; returns the index after it."""
    if not text.startswith(fixed, at):
        raise ScriptError("unrecognised script text at offset %d: %r" % (at, text[at:at + 60]))
    return at + len(fixed)


def write_out(text):
    """Console output as Windows programs write it: CR LF line ends."""
    sys.stdout.write(text.replace("\r\n", "\n").replace("\n", "\r\n"))
    sys.stdout.flush()


def fail(message, code=1):
    text = message.replace("\r\n", "\n").rstrip("\n") + "\n"
    sys.stderr.write(text.replace("\n", "\r\n"))
    sys.stderr.flush()
    sys.exit(code)


def state_dir():
    """The folder of the stand-ins' state (services, resolver rules, firewall
    rules): WINSIM_STATE, else a private folder in the temporary directory."""
    path = os.environ.get("WINSIM_STATE") or os.path.join(
        tempfile.gettempdir(), "winsim-%d" % os.geteuid())
    os.makedirs(path, mode=0o700, exist_ok=True)
    return path


def is_elevated():
    """Administrator rights: root, unless a test takes them away."""
    if os.environ.get("WINSIM_NOT_ELEVATED") == "1":
        return False
    return os.geteuid() == 0
