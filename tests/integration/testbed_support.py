"""What the Python integration tests share: the repository's paths, commands
in the test bed's machines, and the client's PowerShell scripts filled in from
the Windows stand-ins' own templates (the one copy of them on this side)."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESTBED = os.path.join(ROOT, "tools", "testbed", "testbed")
WINSIM = os.environ.get("WINSIM_DIR", "")

sys.path.insert(0, os.path.join(ROOT, "tools", "winsim"))
import winsim_scripts  # noqa: E402  (the stand-ins' templates)


def client(*args, stdin=None, env=None):
    """Runs a command in the client machine with the stand-ins first on PATH;
    its output comes back as text, line ends untouched."""
    full = dict(os.environ, PATH=WINSIM + ":" + os.environ["PATH"], **(env or {}))
    result = subprocess.run([TESTBED, "exec", "client"] + list(args), env=full,
                            capture_output=True, input=stdin.encode() if stdin else None,
                            timeout=60)
    return subprocess.CompletedProcess(result.args, result.returncode,
                                       result.stdout.decode(), result.stderr.decode())


def testbed(*args):
    """Runs the test bed's own command; fails the test when it fails."""
    result = subprocess.run([TESTBED] + list(args), capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        raise AssertionError("testbed %s: %s" % (" ".join(args), result.stderr))
    return result.stdout


def quote(value):
    """A PowerShell single-quoted literal, every kind of single quote doubled."""
    return "'" + re.sub("(['\u2018\u2019\u201a\u201b])", r"\1\1", value) + "'"


def fill(template, *values):
    """The script of a stand-in template with its slots filled in order:
    <lit> a text, <lits> a list of texts, <int> a number, <ints> a list."""
    values = list(values)

    def slot(match):
        value = values.pop(0)
        kind = match.group(0)
        if kind == "<lit>":
            return quote(value)
        if kind == "<lits>":
            return ",".join(quote(v) for v in value)
        if kind == "<int>":
            return str(int(value))
        return ",".join(str(int(v)) for v in value)

    lines = [winsim_scripts.SLOT.sub(slot, line) for line in template]
    if values:
        raise ValueError("more values than slots")
    return "\n".join(lines) + "\n"
