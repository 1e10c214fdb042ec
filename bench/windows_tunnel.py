"""The Windows program under wine beside the Linux build, on the same
stand-ins (Windows time) in the same client machine, in one run: each round
signs up a new account in each build in turn and, through the window,
measures the click to "متصل" of the first connect after the trial, of a
reconnect at once after a disconnect and of a switch to the other server,
then the close button while connected to the end of the process. Both use
the development panel and its two WireGuard servers in the server machine;
the Windows program's tools are the relay in front of the same stand-ins
the Linux build runs directly. Run it through bench/windows_tunnel.sh.

    bench/windows_tunnel.py STAGE [--runs N]

Prints, per figure, each build's median (min, max) and the difference of
the medians, and the timeline of each build's steps (the program's own
notes: tarvolo.steps and tarvolo.children)."""
import argparse
import glob
import os
import shutil
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "windows"))
from client import CHILDREN_LOG, TRIAL_WAIT_MS, connect, connect_timeline, disconnect_at_once, \
    new_mobile, print_timeline, program_log, spread  # noqa: E402
from e2e_support import Program, ServerSide, left_behind, take_trial, wait_until  # noqa: E402
from program_journey import free_port, trust_in_wine_store  # noqa: E402
from tunnel_journey import TunnelProgram, set_prefix_environment  # noqa: E402

BIN = os.environ.get("TARVOLO_BIN", os.path.join(ROOT, "build", "default", "bin"))
PANEL_PORT = 8491
KINDS = ("first connect after the sign-up and trial", "reconnect at once after a disconnect",
         "switch to the other server")
CLOSE = "close while connected, the click to the end of the process"


class WineRoundProgram(TunnelProgram):
    """The Windows program as a new user of the prefix meets it: the
    program's own data (its store) from an earlier round goes first, as
    each round of the Linux build starts with folders of its own."""

    def start(self, extra_env=None):
        if self.before is None:
            for found in glob.glob(os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", "*",
                                                "AppData", "*", "Tarvolo")):
                shutil.rmtree(found)
        super().start(extra_env)


class LinuxProgram(Program):
    """The Linux build, its machine's state the same stand-ins' state folder
    as the Windows program's."""

    def __init__(self, home, server):
        super().__init__(home, server, free_port(), program=os.path.join(BIN, "Tarvolo"))
        self.folders["winsim"] = os.environ["WINSIM_STATE"]


def one_round(program, took, timelines):
    """A new account through the window, its trial, the three connects and
    the close; the figures go into took[kind], the timelines likewise."""
    program.start(CHILDREN_LOG)
    program.sign_up(new_mobile())
    if not take_trial(program):
        raise SystemExit("no trial: %s" % program.state()["statusText"])
    for kind in KINDS:
        if kind != KINDS[0]:
            disconnect_at_once(program)
        if kind == KINDS[2]:
            other = next(s for s in ("fra", "ams") if s != program.state()["selectedServer"])
            program.click("serverTab_" + other)
            wait_until(lambda: program.state()["selectedServer"] == other, 10, "the choice")
        ms, clicked = connect(program)
        took[kind].append(ms)
        timelines[kind].append(connect_timeline(program_log(program), clicked, ms))
    began = time.monotonic()
    code = program.close(timeout=300)
    took[CLOSE].append((time.monotonic() - began) * 1000.0)
    if code != 0:
        raise SystemExit("the program ended with %r" % code)
    wait_until(lambda: not left_behind(program), 60, "a clean machine",
               seen=lambda: left_behind(program))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stage")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tarvolo-bench-wine.")
    os.makedirs(os.path.join(work, "panel"))
    server = ServerSide(PANEL_PORT, os.path.join(work, "panel"))
    builds = {"Linux": lambda i: LinuxProgram(os.path.join(work, "linux%d" % i), server),
              "wine": lambda i: WineRoundProgram(args.stage, server,
                                                 os.path.join(work, "wine%d" % i), work)}
    # Wine hands no QT_* variable on: the program's notes are asked for in
    # the prefix, as the Linux build's are in its environment.
    set_prefix_environment({"QT_FORCE_STDERR_LOGGING": "1",
                            "QT_LOGGING_RULES": CHILDREN_LOG["QT_LOGGING_RULES"]})
    trust_in_wine_store(server.ca, work)
    settings = {name: make(0) for name, make in builds.items()}
    befores = {name: program.use_panel() for name, program in settings.items()}
    took = {name: {kind: [] for kind in KINDS + (CLOSE,)} for name in builds}
    timelines = {name: {kind: [] for kind in KINDS} for name in builds}
    try:
        for i in range(args.runs):
            for name, make in builds.items():  # interleaved, round by round
                program = make(i + 1)
                try:
                    one_round(program, took[name], timelines[name])
                except Exception:
                    print("round %d, %s failed; the program's log ends:\n%s"
                          % (i + 1, name, program.output_tail()), flush=True)
                    raise
                finally:
                    if program.process and program.process.poll() is None:
                        program.kill()
                print("round %d, %s: %s" % (i + 1, name, ", ".join(
                    "%.0f" % took[name][kind][-1] for kind in KINDS + (CLOSE,))), flush=True)
    finally:
        for name, program in settings.items():
            program.restore_settings(befores[name])
        server.close()
        shutil.rmtree(work, ignore_errors=True)

    for kind in KINDS + (CLOSE,):
        print("\n== %s (%d runs each) ==" % (kind, args.runs))
        for name in builds:
            print("%-6s %s" % (name, spread(took[name][kind], "ms", 0)))
        if kind == KINDS[0]:
            for name in builds:
                print("%-6s less the trial's prescribed %d ms: %s" % (
                    name, TRIAL_WAIT_MS, spread([t - TRIAL_WAIT_MS for t in took[name][kind]],
                                                "ms", 0)))
        print("wine - Linux: %+.0f ms (medians)" % (statistics.median(took["wine"][kind]) -
                                                   statistics.median(took["Linux"][kind])))
        if kind in timelines["wine"]:
            for name in builds:
                print("timeline, %s:" % name)
                print_timeline(timelines[name][kind])


if __name__ == "__main__":
    main()
