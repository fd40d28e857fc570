#!/usr/bin/env python3
"""Runs a command under /usr/bin/time and watches it: wall time, peak resident memory,
exit status, and the most threads it had at once (sampled every millisecond).

With --hold FOLDER, every "*.dat" entry of FOLDER is a named pipe (FIFO) that the command
is expected to open for reading, one job each. This script opens every pipe for writing,
hands each job the first part of its file (a header line and half a record), waits until
every job is alive and idle in its read, samples the resident memory, and then lets all
jobs finish. So all jobs are held at once, and the memory per job is measured exactly.

Prints one line: key=value pairs, for the calling script to pick apart:
  seconds=0.84 peak_kib=10240 status=0 max_threads=1001 [held_jobs=5000 held_rss_kib=...]

Usage: bench/run_measured.py [--hold FOLDER] [--log FILE] -- COMMAND [ARGUMENT...]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

FIRST_PART = (b"HDR|FBF|02.10|NORTHERN PLAINS ELECTRIC COOP|20240301|000001|AMR EXPORT\r\n"
              b"RD|000000001|ACCT-00105197|1398 W OAK DR GEORGETOWN TX 78626|KWH|")
REST = b"12-22-2024 10:31:57|A|07|326273937|RT1589|5|35179.71|25.325\r\nTRL|000000001|END\r\n"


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


def hold(folder, pid, report):
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(".dat"))
    pipes = []
    for name in names:  # each open returns once the job has its end open
        pipes.append(os.open(os.path.join(folder, name), os.O_WRONLY))
    for pipe in pipes:
        os.write(pipe, FIRST_PART)
    # Every job is alive once the process has all of its threads; then wait for the
    # resident memory to settle, i.e. every job sits in its next read.
    # Gives up after a minute, e.g. when the system refused some threads.
    last, steady, threads = -1, 0, 0
    deadline = time.monotonic() + 60
    while steady < 20 and time.monotonic() < deadline:
        fields = status_fields(pid)
        if fields is None:
            break
        threads, rss = fields
        if threads > len(names) and rss == last:
            steady += 1
        else:
            steady = 0
        last = rss
        time.sleep(0.01)
    report["held_jobs"] = threads - 1
    report["held_rss_kib"] = last
    for pipe in pipes:
        os.write(pipe, REST)
        os.close(pipe)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--hold", metavar="FOLDER")
    parser.add_argument("--log", metavar="FILE", default=os.devnull,
                        help="where the command's standard output and error go")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    with tempfile.NamedTemporaryFile("r") as timing, open(args.log, "wb") as log:
        timer = subprocess.Popen(
            ["/usr/bin/time", "-f", "%e %M %x", "-o", timing.name] + args.command,
            stdout=log, stderr=log)
        pid = child_of(timer.pid)
        report = {}
        most = 0
        if pid is not None and args.hold:
            hold(args.hold, pid, report)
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
