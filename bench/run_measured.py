#!/usr/bin/env python3
"""Runs a command under /usr/bin/time and watches it: wall time, peak resident memory,
exit status, and the most threads it had at once (sampled every millisecond).

With --hold FOLDER, every "*.dat" entry of FOLDER is an ordinary file larger than one
4 KiB read, which the command is expected to read, one job each. The command then runs
under strace, which holds the second read of each of these files (and no other call)
for --hold-seconds seconds: every job has opened its files, read its first 4 KiB and
made its buffers, and sits in that read. This script waits until every job is alive
and held there (as many threads stopped by the tracer as there are files), waits for
the resident memory to settle, and samples it: so all jobs are held at once, and the
memory per job is measured exactly. The jobs finish once the hold ends; the wall time
of such a run is mostly the hold.

/usr/bin/time runs inside strace, so its peak is the command's own (the peak of its
only child), not the tracer's.

Prints one line: key=value pairs, for the calling script to pick apart:
  seconds=0.84 peak_kib=10240 status=0 max_threads=1001 [held_jobs=5000 held_rss_kib=...]
held_jobs is the number of jobs seen held at once when the memory was sampled; when it
is less than the number of files, the hold ended (or jobs failed) before all were held.

Usage: bench/run_measured.py [--hold FOLDER [--hold-seconds S]] [--log FILE] -- COMMAND [ARGUMENT...]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def status_fields(pid):
    """Threads and VmRSS (KiB) of a live process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status", "rb") as status:
            text = status.read()
    except OSError:
        return None
    threads = rss = 0
    for line in text.splitlines():
        if line.startswith(b"Threads:"):
            threads = int(line.split()[1])
        elif line.startswith(b"VmRSS:"):
            rss = int(line.split()[1])
    return threads, rss


def traced_stops(pid):
    """How many threads of pid are stopped by the tracer (state "t")."""
    stopped = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat", "rb") as stat:
                text = stat.read()
        except OSError:
            continue
        if text[text.rindex(b")") + 2:][:1] == b"t":
            stopped += 1
    return stopped


def child_of(pid):
    """The first child process of pid, waiting for it to appear; None if pid ends first."""
    path = f"/proc/{pid}/task/{pid}/children"
    while True:
        try:
            with open(path) as children:
                found = children.read().split()
        except OSError:
            return None
        if found:
            return int(found[0])
        time.sleep(0.0002)


def children_of(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            return [int(child) for child in children.read().split()]
    except OSError:
        return None


def program_of(timer_pid, held):
    """The command's process: the child of /usr/bin/time, which without a hold is the
    child of this script and with one the child of strace (which may start and end
    children of its own first, to test the system: the one that has a child is time)."""
    if not held:
        return child_of(timer_pid)
    while True:
        children = children_of(timer_pid)
        if children is None:
            return None
        for child in children:
            grandchildren = children_of(child)
            if grandchildren:
                return grandchildren[0]
        time.sleep(0.0002)


def hold_files(folder):
    return sorted(os.path.realpath(os.path.join(folder, name))
                  for name in os.listdir(folder) if name.lower().endswith(".dat"))


def tracer(files, seconds):
    """strace holding the second read of each file, and only that, for seconds."""
    command = ["strace", "-f", "-qq", "--seccomp-bpf", "-o", os.devnull, "-e", "trace=read"]
    for path in files:
        command += ["-P", path]
    return command + ["-e", f"inject=read:delay_enter={seconds}s:when=2"]


def hold(jobs, pid, seconds, report):
    """Waits until all jobs are held in their read and the resident memory is steady,
    and samples it. Gives up when the hold is nearly over or the process is gone.
    Returns the most threads seen."""
    last, steady, held, most = -1, 0, 0, 0
    deadline = time.monotonic() + max(seconds - 2, 1)
    while steady < 20 and time.monotonic() < deadline:
        fields = status_fields(pid)
        if fields is None:
            break
        threads, rss = fields
        most = max(most, threads)
        if threads > jobs:
            held = traced_stops(pid)
        if held == jobs and rss == last:
            steady += 1
        else:
            steady = 0
        last = rss
        time.sleep(0.01)
    report["held_jobs"] = held
    report["held_rss_kib"] = last
    return most


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hold", metavar="FOLDER")
    parser.add_argument("--hold-seconds", type=int, default=30,
                        help="how long the tracer holds each job's read (30)")
    parser.add_argument("--log", metavar="FILE", default=os.devnull,
                        help="where the command's standard output and error go")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    files = hold_files(args.hold) if args.hold else []
    with tempfile.NamedTemporaryFile("r") as timing, open(args.log, "wb") as log:
        command = ["/usr/bin/time", "-f", "%e %M %x", "-o", timing.name] + args.command
        if args.hold:
            command = tracer(files, args.hold_seconds) + command
        timer = subprocess.Popen(command, stdout=log, stderr=log)
        pid = program_of(timer.pid, bool(args.hold))
        report = {}
        most = 0
        if pid is not None and args.hold:
            most = hold(len(files), pid, args.hold_seconds, report)
        while pid is not None and timer.poll() is None:
            fields = status_fields(pid)
            if fields is None:
                break
            most = max(most, fields[0])
            time.sleep(0.001)
        timer.wait()
        seconds, peak, status = timing.read().split()[-3:]
    print(f"seconds={seconds} peak_kib={peak} status={status} max_threads={most}",
          *(f"{k}={v}" for k, v in report.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
