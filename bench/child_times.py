#!/usr/bin/env python3
"""Runs a command as a child and writes its times to a file, to the microsecond:

  WALL USER SYSTEM STATUS

WALL is the time from just before the fork to the moment wait4 gives the child
back, USER and SYSTEM the child's CPU time as wait4 reports it (the child's own and
that of every descendant it waited for), all three in microseconds; STATUS is the
child's exit status, or 128 + the signal that ended it, or 127 when the command
could not be started. The command keeps this script's standard input, output and
error; the script itself writes nothing there but the reason a command could not
be started. It exits with STATUS.

It takes the place of /usr/bin/time in the benchmarks, whose CPU times come in
hundredths of a second.

Usage: bench/child_times.py OUT COMMAND [ARGUMENT...]
"""

import os
import sys
import time


def run(command):
    start = time.perf_counter_ns()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        except OSError as error:
            os.write(2, f"child_times.py: {command[0]}: {error.strerror}\n".encode())
        os._exit(127)
    _, wait_status, usage = os.wait4(pid, 0)
    end = time.perf_counter_ns()
    if os.WIFSIGNALED(wait_status):
        status = 128 + os.WTERMSIG(wait_status)
    else:
        status = os.WEXITSTATUS(wait_status)
    wall = (end - start) // 1000
    user = round(usage.ru_utime * 1e6)
    system = round(usage.ru_stime * 1e6)
    return wall, user, system, status


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    out, command = sys.argv[1], sys.argv[2:]
    wall, user, system, status = run(command)
    with open(out, "w") as times:
        times.write(f"{wall} {user} {system} {status}\n")
    return status


if __name__ == "__main__":
    sys.exit(main())
