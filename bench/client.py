#!/usr/bin/python3
"""The client's own figures, measured in the client machine of the test bed
against the development panel and two real WireGuard servers (run it
through bench/client.sh, which makes and removes that test bed):

  startup  cold start to the first frame and peak resident memory, signed
           out and signed in with a cached account, beside a bare Qt Quick
           window with one Persian text; runs interleaved, ratios pair by
           pair; the waits for child processes before the first frame apart
  connect  the power button to "متصل", beside the waits the connect
           prescribes (350 ms after the stop, 3 s after the start); the
           child processes and the panel's round trip named in the rest;
           the timeline of its steps (warm: the key pair made, the worker
           started)
  timeline as a new user meets it through the window: the first connect
           after the sign-up and the trial, a reconnect at once after a
           disconnect, and a switch to the other server, each with the
           timeline of its steps (a new account each run)
  idle     connected and idle: the program's own CPU time over a minute
           (children apart) with its quality readout and without it, and
           its resident memory over minutes of watch ticks and echoes
  lookup   a new bypass name through the system resolver with the tunnel
           (forwarder, direct route) beside the same kind of lookup without it
  close    the close button while connected after a browsing session of
           --close-routes new bypass names: the click to the end of the
           process, and the direct routes and traces left behind; with
           --close-made, the dynamic routes are made at once instead of
           through lookups (as the forwarder makes them: host routes
           through the physical gateway, metric 1, appended to the record)
  network  a change of network (the test bed's second link) to the first
           bypass connection through the new link, with the system's change
           notices and with the watch period alone

    bench/client.py [--runs N] [--idle-seconds S] [--watch-minutes M]
                    [--lookups N] [--close-routes N] [--close-made]
                    [--only startup,connect,timeline,idle,lookup,close,network]
"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_support import TESTBED, AddressEcho, Program, ServerSide, left_behind, run, seen_from, \
    take_trial, wait_for, wait_until  # noqa: E402

BIN = os.environ.get("TARVOLO_BIN", os.path.join(ROOT, "build", "default", "bin"))
FONT = os.path.join(ROOT, "third_party", "vazirmatn")
PANEL_PORT = 8471
DRIVER_PORT = 47631
CONNECT_FLOOR_MS = 350 + 3000  # after the stop, after the start
# The children the program waited for and the steps of its connects.
CHILDREN_LOG = {"QT_LOGGING_RULES": "tarvolo.children.debug=true;tarvolo.steps.debug=true"}
TRIAL_WAIT_MS = 7000  # the connect's prescribed wait after a trial's activation


_MOBILES = iter(range(10000))


def new_mobile():
    """A number no step of this run has signed up with: the panel keeps each
    account, with its PIN, for the whole run, so a number used again is
    asked for its PIN instead of a code."""
    return "0912000%04d" % next(_MOBILES)


def font_file():
    for folder, _, names in os.walk(FONT):
        if "Vazirmatn-Regular.ttf" in names:
            return os.path.join(folder, "Vazirmatn-Regular.ttf")
    raise SystemExit("the Vazirmatn font is missing (scripts/setup --deps)")


def spread(values, unit, digits=1):
    form = "%%.%df" % digits
    return ("median " + form + " %s (min " + form + ", max " + form + ")") % (
        statistics.median(values), unit, min(values), max(values))


def child_waits(log_text):
    """(began_ms, waited_ms, program) of each child in a program's log."""
    found = []
    for line in log_text.splitlines():
        fields = line.split()
        if "child" in fields and "began" in fields and "waited_us" in fields:
            i = fields.index("child")
            found.append((int(fields[fields.index("began") + 1]),
                          int(fields[fields.index("waited_us") + 1]) / 1000.0, fields[i + 1]))
    return found


def step_notes(log_text):
    """(began_ms, took_ms, step) of each step the program noted."""
    found = []
    for line in log_text.splitlines():
        fields = line.split()
        if "step" in fields and "began" in fields and "took_us" in fields:
            found.append((int(fields[fields.index("began") + 1]),
                          int(fields[fields.index("took_us") + 1]) / 1000.0,
                          fields[fields.index("step") + 1]))
    return found


def connect_timeline(log_text, clicked_ms, took_ms):
    """The steps and children of one connect, from its click to "متصل":
    (step, ms from the click to its start, ms it took), in order. A child
    is named after its program."""
    end = clicked_ms + took_ms
    seen = [(b, t, name) for b, t, name in step_notes(log_text) if clicked_ms - 1 <= b <= end]
    seen += [(b, w, "child " + name) for b, w, name in child_waits(log_text)
             if clicked_ms - 1 <= b <= end]
    return [(name, b - clicked_ms, t) for b, t, name in sorted(seen)]


def print_timeline(timelines):
    """Each step's median start after the click and median time, over
    several connects; a step seen twice in one connect is named with its
    turn. Children are summed by program."""
    steps, children = {}, {}
    for timeline in timelines:
        turns, sums = {}, {}
        for name, at, took in timeline:
            if name.startswith("child "):
                count, total = sums.get(name, (0, 0.0))
                sums[name] = (count + 1, total + took)
                continue
            turns[name] = turns.get(name, 0) + 1
            key = name if turns[name] == 1 else "%s (%d)" % (name, turns[name])
            steps.setdefault(key, []).append((at, took))
        for name, (count, total) in sums.items():
            children.setdefault(name, []).append((count, total))
    print("  %-28s %10s %10s %s" % ("step", "at ms", "took ms", "(connects)"))
    for key, values in sorted(steps.items(), key=lambda kv: statistics.median(a for a, _ in kv[1])):
        print("  %-28s %10.0f %10.1f (%d)" % (key, statistics.median(a for a, _ in values),
                                              statistics.median(t for _, t in values), len(values)))
    for name, values in sorted(children.items()):
        print("  %-28s %10s %10.1f (%d) x %.0f each connect" % (
            name, "", statistics.median(t for _, t in values), len(values),
            statistics.median(c for c, _ in values)))


def waited_between(waits, start_ms, end_ms):
    """Milliseconds of [start_ms, end_ms] during which at least one child
    ran (overlapping children count once)."""
    spans = sorted((max(b, start_ms), min(b + w, end_ms)) for b, w, _ in waits)
    total, reach = 0.0, start_ms
    for begin, end in spans:
        if end <= begin:
            continue
        if end > reach:
            total += end - max(begin, reach)
            reach = end
    return total


def environment(home):
    folders = {name: os.path.join(home, name)
               for name in ("local", "winsim", "data", "runtime", "programdata")}
    for folder in folders.values():
        os.makedirs(folder, mode=0o700, exist_ok=True)
    return dict(os.environ, LOCALAPPDATA=folders["local"], WINSIM_STATE=folders["winsim"],
                ProgramData=folders["programdata"], XDG_DATA_HOME=folders["data"], XDG_RUNTIME_DIR=folders["runtime"],
                QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software")


def cold_start(command, env, mark):
    """(ms from the start to the first frame, peak MiB, the child waits before
    that frame in ms, the children started before it) of one run that ends by
    itself."""
    if os.path.exists(mark):
        os.remove(mark)
    log_path = mark + ".log"
    with open(log_path, "w") as log:
        started = time.time_ns()
        child = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("%s ended with %d" % (command[0], os.waitstatus_to_exitcode(status)))
    with open(mark) as f:
        frame = int(f.read().strip())
    with open(log_path) as f:
        waits = child_waits(f.read())
    return ((frame - started) / 1e6, usage.ru_maxrss / 1024.0,
            waited_between(waits, started / 1e6, frame / 1e6),
            # Children's start times are whole milliseconds: one that began
            # in the frame's own millisecond came after it.
            len([began for began, _, _ in waits if began < frame // 1000000]))


def bench_startup(args, server, work):
    # A signed-in account with its subscription cached, made once through
    # the window; each run starts from a copy of it.
    account = os.path.join(work, "account")
    program = Program(account, server, DRIVER_PORT, program=os.path.join(BIN, "Tarvolo"))
    program.start()
    program.sign_up(new_mobile())
    take_trial(program)
    program.close()

    runs = {"bare": [], "signed out": [], "signed in": []}
    for i in range(args.runs + 1):  # the first round warms the caches; not counted
        home = os.path.join(work, "start%d" % i)
        bare_env = environment(home + "b")
        bare_env["TARVOLO_FIRST_FRAME_MARK"] = os.path.join(home + "b", "mark")
        bare = cold_start([os.path.join(BIN, "bare-window"), font_file()], bare_env,
                          bare_env["TARVOLO_FIRST_FRAME_MARK"])
        results = {"bare": bare}
        for kind in ("signed out", "signed in"):
            folder = home + ("o" if kind == "signed out" else "i")
            if kind == "signed in":
                shutil.copytree(account, folder)
            env = environment(folder)
            env.update(CHILDREN_LOG, TARVOLO_FIRST_FRAME_MARK=os.path.join(folder, "mark"),
                       TARVOLO_SCREENSHOT=os.path.join(folder, "shot.png"),
                       TARVOLO_CLOSE_AFTER_SCREENSHOT="1")
            results[kind] = cold_start([os.path.join(BIN, "Tarvolo")], env,
                                       env["TARVOLO_FIRST_FRAME_MARK"])
        if i > 0:
            for kind, result in results.items():
                runs[kind].append(result)

    print("\n== cold start to the first frame (%d runs each, interleaved) ==" % args.runs)
    for kind, results in runs.items():
        print("%-10s first frame %s; peak memory %s; child waits before it %s" % (
            kind, spread([r[0] for r in results], "ms"), spread([r[1] for r in results], "MiB"),
            spread([r[2] for r in results], "ms")))
    for kind in ("signed out", "signed in"):
        print("%-10s children started before the first frame: %s" % (
            kind, sorted({r[3] for r in runs[kind]})))
        ratios = [r[0] / b[0] for r, b in zip(runs[kind], runs["bare"])]
        print("%-10s first frame / bare window: %s" % (kind, spread(ratios, "x", 2)))
        ratios = [(r[0] - r[2]) / b[0] for r, b in zip(runs[kind], runs["bare"])]
        print("%-10s (first frame - child waits) / bare window: %s" % (
            kind, spread(ratios, "x", 2)))


def start_signed_in(server, home, mobile):
    program = Program(home, server, DRIVER_PORT, program=os.path.join(BIN, "Tarvolo"))
    program.start(CHILDREN_LOG)
    program.sign_up(mobile)
    take_trial(program)
    return program


def connect(program):
    """Milliseconds from the click to "متصل", and the click's wall time."""
    clicked = time.time()
    program.click("powerButton")
    if not wait_for(lambda: program.text("statePill") == "متصل", 90, step=0.01):
        raise SystemExit("no connection: %s" % program.state())
    return (time.time() - clicked) * 1000.0, clicked * 1000.0


def disconnect(program):
    """The power button again; returns once the tunnel's stop has ended (the
    screen shows the idle pair before), so the next connect starts clean."""
    program.click("powerButton")
    wait_until(lambda: not program.state()["connected"] and not program.state()["busy"], 60,
               "the disconnect")
    wait_until(lambda: not left_behind(program), 60, "a clean machine")
    time.sleep(1)


def panel_round_trip(server):
    """Milliseconds of one HTTPS request to the panel from this machine,
    TLS handshake included (curl's own clock)."""
    out = run("curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--cacert", server.ca,
              server.url + "/api/app-meta").stdout
    return float(out) * 1000.0


def program_log(program):
    with open(os.path.join(program.home, "program.log")) as f:
        return f.read()


def bench_connect(args, server, work):
    program = start_signed_in(server, os.path.join(work, "connect"), new_mobile())
    # The first connect after a trial waits 7 s more for the trial: not
    # counted; the connections after it are.
    connect(program)
    disconnect(program)
    took, children, timelines = [], [], []
    for _ in range(args.runs):
        ms, clicked = connect(program)
        took.append(ms)
        log = program_log(program)
        children.append(waited_between(child_waits(log), clicked, clicked + ms))
        timelines.append(connect_timeline(log, clicked, ms))
        disconnect(program)
    names = {}
    for _, waited, name in child_waits(program_log(program)):
        names.setdefault(name, []).append(waited)
    program.close()
    rounds = [panel_round_trip(server) for _ in range(args.runs)]

    print("\n== connect: the click to \"متصل\" (%d connects) ==" % args.runs)
    print("measured   %s" % spread(took, "ms"))
    print("floor      %d ms (the prescribed waits)" % CONNECT_FLOOR_MS)
    print("overhead   %s of the floor" % spread(
        [100.0 * (t - CONNECT_FLOOR_MS) / CONNECT_FLOOR_MS for t in took], "%"))
    print("of it, child processes %s; one panel round trip (curl) %s" % (
        spread(children, "ms"), spread(rounds, "ms")))
    print("the rest (the panel's request, the pauses between service checks, the event "
          "loop): %s" % spread([t - CONNECT_FLOOR_MS - c for t, c in zip(took, children)], "ms"))
    print("children of the whole session, by program (median wait, count):")
    for name, waits in sorted(names.items()):
        print("  %-16s %7.1f ms x %d" % (name, statistics.median(waits), len(waits)))
    print("timeline of a warm connect (medians over the %d connects):" % args.runs)
    print_timeline(timelines)


def disconnect_at_once(program):
    """The power button; returns as soon as the screen offers the connect
    again (the tunnel may still be stopping), as a user sees it."""
    program.click("powerButton")
    wait_until(lambda: program.text("statePill") == "آماده" and not program.state()["busy"], 60,
               "the idle screen")


def bench_timeline(args, server, work):
    """As a new user meets it: a new account, its trial, the first
    connect; a disconnect and a connect at once; a disconnect, the other
    server and a connect. Each through the window, the click to "متصل"."""
    kinds = ("first connect after the sign-up and trial", "reconnect at once after a disconnect",
             "switch to the other server")
    took = {kind: [] for kind in kinds}
    timelines = {kind: [] for kind in kinds}
    for i in range(args.runs):
        program = Program(os.path.join(work, "timeline%d" % i), server, DRIVER_PORT,
                          program=os.path.join(BIN, "Tarvolo"))
        program.start(CHILDREN_LOG)
        program.sign_up(new_mobile())
        take_trial(program)
        for kind in kinds:
            if kind != kinds[0]:
                disconnect_at_once(program)
            if kind == kinds[2]:
                other = next(s for s in ("fra", "ams") if s != program.state()["selectedServer"])
                program.click("serverTab_" + other)
                wait_until(lambda: program.state()["selectedServer"] == other, 10, "the choice")
            ms, clicked = connect(program)
            took[kind].append(ms)
            timelines[kind].append(connect_timeline(program_log(program), clicked, ms))
        program.close()
    for kind in kinds:
        print("\n== %s: the click to \"متصل\" (%d runs) ==" % (kind, args.runs))
        print("measured   %s" % spread(took[kind], "ms"))
        if kind == kinds[0]:
            print("less the trial's prescribed %d ms: %s" % (
                TRIAL_WAIT_MS, spread([t - TRIAL_WAIT_MS for t in took[kind]], "ms")))
        print_timeline(timelines[kind])


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime, stime, cutime, cstime are fields 14 to 17 of the whole line.
    return int(fields[11]) + int(fields[12]), int(fields[13]) + int(fields[14])


def thread_run_ns(pid):
    """Each thread's CPU time as the scheduler counts it, in nanoseconds
    (the tick counters of /proc/PID/stat move in 10 ms steps)."""
    times = {}
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                times[task] = int(f.read().split()[0])
        except OSError:
            pass  # ended meanwhile
    return times


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def reattach_driver(program):
    """A new connection to the program's driver after disconnect_driver."""
    program.sock = socket.create_connection(("127.0.0.1", program.port), timeout=60)
    program.reader = program.sock.makefile("r", encoding="utf-8")


def bench_idle(args, server, work):
    """Connected and idle: the program's CPU with its quality readout (an
    echo every 2 s) and without it (TARVOLO_QUALITY_PROBES=off in driver
    builds), and its memory minute by minute with the readout."""
    for kind, env, mobile, minutes in (
            ("with the quality readout", {}, new_mobile(), args.watch_minutes),
            ("without the quality readout", {"TARVOLO_QUALITY_PROBES": "off"}, new_mobile(), 0)):
        program = Program(os.path.join(work, "idle-" + mobile), server, DRIVER_PORT,
                          program=os.path.join(BIN, "Tarvolo"))
        program.start(dict(CHILDREN_LOG, **env))
        program.sign_up(mobile)
        take_trial(program)
        connect(program)
        program.disconnect_driver()  # nothing asks the window anything meanwhile
        pid = program.process.pid
        hz = os.sysconf("SC_CLK_TCK")
        own0, children0 = cpu_ticks(pid)
        run0 = thread_run_ns(pid)
        time.sleep(args.idle_seconds)
        own1, children1 = cpu_ticks(pid)
        run1 = thread_run_ns(pid)
        samples = [rss_mib(pid)]
        for _ in range(minutes):
            time.sleep(60)
            samples.append(rss_mib(pid))
        ticks = len([w for w in child_waits(program_log(program)) if w[2] == "sc.exe"])
        # The close button, as a user ends the program: its tunnel goes with
        # it, so the steps after this one find the machine as it was (a
        # program ended by a signal left its tunnel's interface and routes).
        reattach_driver(program)
        program.close(timeout=120)

        print("\n== connected and idle, %s ==" % kind)
        print("program's own CPU over %d s: %.2f s (%.2f %% of one core)" % (
            args.idle_seconds, (own1 - own0) / hz, 100.0 * (own1 - own0) / hz / args.idle_seconds))
        # A thread that ended meanwhile (a worker of a pool) takes its time
        # with it: its count is printed beside the figure.
        ns = sum(run1[t] - run0.get(t, 0) for t in run1)
        ended = len(set(run0) - set(run1))
        print("the same, counted in nanoseconds: %.3f s (%.3f %% of one core)%s" % (
            ns / 1e9, 100.0 * ns / 1e9 / args.idle_seconds,
            "; %d threads ended meanwhile, their time not counted" % ended if ended else ""))
        print("its children's CPU over the same time: %.2f s" % ((children1 - children0) / hz))
        if minutes:
            print("resident memory each minute over %d minutes: %s MiB" % (
                minutes, " ".join("%.1f" % s for s in samples)))
            print("growth: %.1f MiB from the first sample to the last" % (samples[-1] - samples[0]))
        print("sc.exe queries seen: %d" % ticks)


def bench_network(args, server, work):
    """The time from a change of network to the first bypass connection that
    leaves through the new link, with the system's change notices and with
    the watch period alone."""
    results = {}
    echo = AddressEcho()
    for kind, env in (("notices", {}), ("period only", {"TARVOLO_NETWORK_NOTICES": "off"})):
        program = Program(os.path.join(work, "network-" + kind.split()[0]), server, DRIVER_PORT,
                          program=os.path.join(BIN, "Tarvolo"))
        program.start(dict(CHILDREN_LOG, **env))
        program.sign_up(new_mobile())
        take_trial(program)
        connect(program)
        run("getent", "ahostsv4", "bank.ir", check=False, timeout=30)
        took = []
        for round_ in range(args.runs):
            link, address = ("second", "198.18.4.2") if round_ % 2 == 0 else ("first", "198.18.0.2")
            began = time.monotonic()
            moved = run(TESTBED, "network", link, check=False)
            if moved.returncode != 0:
                raise SystemExit("testbed network %s: %s\nroutes:\n%s%s" % (
                    link, moved.stderr.strip(), run("ip", "route").stdout,
                    run("ip", "-6", "route").stdout))
            while seen_from("198.18.10.1") != address:
                if time.monotonic() - began > 20:
                    raise SystemExit("the bypass did not follow the network within 20 s")
                time.sleep(0.005)
            took.append((time.monotonic() - began) * 1000.0)
        if args.runs % 2:
            run(TESTBED, "network", "first")
        results[kind] = took
        program.close()
    echo.close()
    print("\n== a change of network to the first bypass connection through the new link ==")
    for kind, took in results.items():
        print("%-12s %s (%d changes)" % (kind, spread(took, "ms"), len(took)))


def timed_lookup(name):
    began = time.monotonic()
    out = run("getent", "ahostsv4", name, check=False, timeout=30).stdout
    return (time.monotonic() - began) * 1000.0, out.split(" ")[0]


def new_names(count, third):
    """Times lookups of `count` names not asked before (198.18.THIRD.N);
    gives the times and how many got a direct route."""
    times, routed = [], 0
    for i in range(1, count + 1):
        address = "198.18.%d.%d" % (third, i)
        ms, answer = timed_lookup("h-%s.lan.ir" % address.replace(".", "-"))
        if answer != address:
            raise SystemExit("no answer for %s" % address)
        times.append(ms)
        routes = run("ip", "route", "show", "exact", address + "/32").stdout
        routed += 1 if "via 198.18.0.1" in routes else 0
    return times, routed


def bench_lookup(args, server, work):
    program = start_signed_in(server, os.path.join(work, "lookup"), new_mobile())
    connect(program)
    with_tunnel, routed = new_names(args.lookups, 30)
    disconnect(program)
    without, _ = new_names(args.lookups, 31)
    program.close()

    print("\n== a new bypass name through the system resolver (%d names each) ==" % args.lookups)
    print("with the tunnel (forwarder, direct route made before the answer): %s; routed %d/%d" % (
        spread(with_tunnel, "ms"), routed, args.lookups))
    print("without the tunnel:                                               %s" % spread(
        without, "ms"))
    print("ratio of the medians: %.2fx" % (statistics.median(with_tunnel)
                                          / statistics.median(without)))


def make_dynamic_routes(program, count):
    """`count` dynamic routes (10.77.x.y) made at once as the forwarder
    makes them: through the run's physical gateway, metric 1, appended to
    its record. Gives how many there are."""
    folder = os.path.join(program.folders["programdata"], "Tarvolo")
    with open(os.path.join(folder, "bypass_route_context.txt")) as f:
        _, gateway, index = f.read().splitlines()[0].split("|")
    device = next(line.split(": ")[1].split("@")[0]
                  for line in run("ip", "-o", "link", "show").stdout.splitlines()
                  if line.split(": ")[0] == index)
    prefixes = ["10.77.%d.%d/32" % (i // 256, i % 256) for i in range(count)]
    subprocess.run(["ip", "-batch", "-"], check=True, text=True, input="".join(
        "route append %s via %s dev %s metric 1\n" % (p, gateway, device) for p in prefixes))
    with open(os.path.join(folder, "bypass_dynamic_routes.txt"), "a") as f:
        f.write("".join(p + "\n" for p in prefixes))
    return len(run("ip", "route", "show", "root", "10.77.0.0/16").stdout.splitlines())


def bench_close(args, server, work):
    """The close button while connected after a browsing session: as many
    bypass names looked up as --close-routes, each with its direct route
    (or, with --close-made, as many routes made at once), then the click to
    the end of the process, and what is left."""
    program = start_signed_in(server, os.path.join(work, "close"), new_mobile())
    connect(program)
    routed = 0
    if args.close_made:
        root = "10.77.0.0/16"
        routed = make_dynamic_routes(program, args.close_routes)
    else:
        root = "198.18.30.0/23"
        for third in (30, 31):  # the test bed's synthesised names: 198.18.30.0/23
            count = min(250, args.close_routes - (third - 30) * 250)
            if count > 0:
                routed += new_names(count, third)[1]
    began = time.monotonic()
    code = program.close(timeout=600)
    took = (time.monotonic() - began) * 1000.0
    routes = run("ip", "route", "show", "root", root).stdout
    left = len([line for line in routes.splitlines() if "via 198.18.0.1" in line])
    # The dynamic routes are counted above; the rest is listed.
    found = [item for item in left_behind(program)
             if not re.search(r" (198\.18\.3[01]|10\.77\.\d+)\.\d+ via ", item)]

    print("\n== close while connected with %d dynamic routes ==" % routed)
    print("click to the end of the process: %.0f ms (exit code %d)" % (took, code))
    print("left behind: %d dynamic routes; %s" % (left, ", ".join(found) or "nothing else"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--watch-minutes", type=int, default=10)
    parser.add_argument("--lookups", type=int, default=15)
    parser.add_argument("--close-routes", type=int, default=500)
    parser.add_argument("--close-made", action="store_true")
    parser.add_argument("--only", default="startup,connect,timeline,idle,lookup,close")
    args = parser.parse_args()
    work = tempfile.mkdtemp()
    os.makedirs(os.path.join(work, "panel"))
    server = ServerSide(PANEL_PORT, os.path.join(work, "panel"))
    settings_before = None
    try:
        settings_before = Program(work, server, DRIVER_PORT,
                                  program=os.path.join(BIN, "Tarvolo")).use_panel()
        for part in args.only.split(","):
            {"startup": bench_startup, "connect": bench_connect, "timeline": bench_timeline,
             "idle": bench_idle,
             "lookup": bench_lookup, "close": bench_close,
             "network": bench_network}[part](args, server, work)
    finally:
        Program(work, server, DRIVER_PORT,
                program=os.path.join(BIN, "Tarvolo")).restore_settings(settings_before)
        server.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
