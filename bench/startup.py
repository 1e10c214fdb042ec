#!/usr/bin/python3
"""Cold start of Tarvolo: the time from starting the process to its first
drawn frame, and the peak resident memory of the whole process, as medians
over several runs (offscreen, software rendering, the Windows stand-ins).

    bench/startup.py [--runs N] [--build build/default]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run_once(program, workdir):
    mark = os.path.join(workdir, "first-frame")
    shot = os.path.join(workdir, "shot.png")
    for path in (mark, shot):
        if os.path.exists(path):
            os.remove(path)
    env = dict(os.environ,
               QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
               XDG_DATA_HOME=os.path.join(workdir, "data"),
               LOCALAPPDATA=os.path.join(workdir, "localappdata"),
               ProgramData=os.path.join(workdir, "programdata"),
               TARVOLO_FIRST_FRAME_MARK=mark, TARVOLO_SCREENSHOT=shot,
               TARVOLO_CLOSE_AFTER_SCREENSHOT="1")
    started = time.time_ns()
    child = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("Tarvolo exited with status %d" % os.waitstatus_to_exitcode(status))
    with open(mark) as f:
        first_frame = int(f.read().strip())
    return (first_frame - started) / 1e6, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--build", default="build/default")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "bin", "Tarvolo"))
    with tempfile.TemporaryDirectory() as workdir:
        run_once(program, workdir)  # warm the page cache once; not counted
        results = [run_once(program, workdir) for _ in range(args.runs)]
    starts = [r[0] for r in results]
    peaks = [r[1] for r in results]
    print("runs: %d" % args.runs)
    print("cold start to first frame: median %.1f ms (min %.1f, max %.1f)"
          % (statistics.median(starts), min(starts), max(starts)))
    print("peak resident memory: median %.1f MiB (min %.1f, max %.1f)"
          % (statistics.median(peaks), min(peaks), max(peaks)))


main()
