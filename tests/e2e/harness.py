"""Shared machinery of the end-to-end tests.

Every test runs the built program in a fresh temporary folder, captures both
standard streams as bytes and the exit status, and then compares them and the
files left behind with what the program must produce. This module knows how
to start the program, how paths and system messages look in each path style,
and the fixed texts and file formats of the program.
"""

import argparse
import datetime
import errno
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest


class _Settings:
    program = []  # command prefix: a path, or a launcher followed by a path
    path_style = "posix"
    hold_library = None  # the library that holds a run at a call (Linux)


SETTINGS = _Settings()


def absolute_program(words):
    """Paths in the command prefix made absolute, since every test runs the
    program from a temporary folder."""
    return [os.path.abspath(word) if not os.path.isabs(word) and os.path.isfile(word)
            else word for word in words]


def run_tests(module, description):
    """The command line of a test script: --program (a command prefix that
    starts fbf2csv) and --path-style; everything else goes to unittest."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True,
                        help="command prefix that starts fbf2csv")
    parser.add_argument("--path-style", choices=("posix", "windows"), default="posix")
    parser.add_argument("--hold-library",
                        help="the preload library that holds a run at a call (Linux)")
    options, rest = parser.parse_known_args()
    program = absolute_program(shlex.split(options.program))
    if not program or not os.path.isfile(program[-1]):
        parser.error("no program at %r" % options.program)
    configure(program, options.path_style)
    if options.hold_library:
        SETTINGS.hold_library = os.path.abspath(options.hold_library)
    unittest.main(module=module, argv=[sys.argv[0]] + rest)


def configure(program, path_style):
    SETTINGS.program = list(program)
    SETTINGS.path_style = path_style


def is_windows_style():
    return SETTINGS.path_style == "windows"


def program_form(path):
    """A host path as the program sees it and writes it in its messages.

    Under Wine the Linux root is drive Z:, so /tmp/a/b is Z:\\tmp\\a\\b; a
    relative path only changes its separators."""
    if not is_windows_style():
        return path
    if path.startswith("/"):
        return "Z:" + path.replace("/", "\\")
    return path.replace("/", "\\")


# The system's own texts for the failures the tests provoke, by path style.
# The Windows entries are the system's US English messages for the error codes
# the program meets there (2: file not found, 3: path not found).
SYSTEM_MESSAGES = {
    "posix": {
        "list_missing_folder": "No such file or directory",
        "list_empty_name": "No such file or directory",
        "list_file_operation": "open",
        "list_file": "Not a directory",
        "create_in_missing_folder": "No such file or directory",
        "move_into_missing_folder": "No such file or directory",
        "disk_full": "No space left on device",
    },
    # Windows gives its US English texts; Wine, which runs the Windows program
    # on every other host, has texts of its own for the same error codes
    # (2: file not found, 3: path not found, 17: not same device, 112: disk full).
    "windows": {
        "list_missing_folder": "The system cannot find the path specified.",
        "list_empty_name": "The system cannot find the file specified.",
        "list_file_operation": "Readdir",
        "list_file": "The system cannot find the path specified.",
        "create_in_missing_folder": "The system cannot find the path specified.",
        "move_into_missing_folder": "The system cannot find the path specified.",
        "move_to_other_volume": "The system cannot move the file to a different disk drive.",
        "disk_full": "There is not enough space on the disk.",
    } if sys.platform == "win32" else {
        "list_missing_folder": "Path not found.",
        "list_empty_name": "File not found.",
        "list_file_operation": "Readdir",
        "list_file": "Path not found.",
        "create_in_missing_folder": "Path not found.",
        "move_into_missing_folder": "Path not found.",
        "move_to_other_volume": "Not same device.",
        "disk_full": "Disk full.",
    },
}


def system_message(situation):
    return SYSTEM_MESSAGES[SETTINGS.path_style][situation]


def expected_argv0():
    """Element 0 of the argument list as the program receives it."""
    return program_form(SETTINGS.program[-1])


# ---------------------------------------------------------------------------
# Fixed texts of the program

BANNER = (
    "A utility that converts Flexible Billing Format DAT files into a CSV "
    "format that Morvo can use to import meter reads.\n"
)

OPTION_LIST = (
    "  -archive string\n"
    "    \tThe directory that Flexible Billing Format (FBF) DAT files will be "
    "moved to once they have been processed. "
    '(default "F:\\\\Users\\\\TARVIK\\\\AMR\\\\PPSource")\n'
    "  -output string\n"
    "    \tThe directory that the output CSV files will be placed into. "
    "(defaults to source directory)\n"
    "  -source string\n"
    "    \tThe directory that will be searched for Flexible Billing Format "
    '(FBF) DAT files to be processed. (default "F:\\\\Users\\\\TARVIK\\\\AMR")\n'
    "  -timezone int\n"
    "    \tSpecifies the timezone as the hours of offset from UTC. (default -5)\n"
).encode()


def usage_stdout():
    return ("Usage of %s:\n" % expected_argv0()).encode() + BANNER.encode() + b"\n"


HEADER = (
    b"metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive,"
    b"sumreverseactive,sumforwardreactive,sumreversereactive,meterstate\r\n"
)


def record(timestamp=b"03-15-2024 07:08:09", serial=b"K12-345", value=b"152.75"):
    """One meter-read record line, without its line end: the timestamp in
    field 6, the serial number in field 9 and the read value in field 12."""
    fields = [b"RD", b"1", b"0042", b"ELEC", b"A", timestamp, b"KWH", b"01", serial,
              b"R", b"1", value]
    return b"|".join(fields)


def row(datetime_text, serial=b"K12-345", value=b"152.75"):
    """The CSV line of a record whose values need no quoting."""
    return b"," + serial + b",," + datetime_text + b",1.0," + value + b",0,0,0,\r\n"


def dat_with_rows(serial, count):
    """A DAT file of count meter-read records (and a header line that is no
    record), and the CSV file it converts into at the default offset -5."""
    values = [b"%d.5" % number for number in range(count)]
    dat = b"HD|FBF|1\r\n" + b"".join(record(serial=serial, value=value) + b"\r\n"
                                   for value in values)
    csv = HEADER + b"".join(row(b"2024-03-15T07:08:09-05:00", serial, value) for value in values)
    return dat, csv


def notice_invalid(value):
    return value + b" is an invalid datetime, using current time instead.\n"


def total_line(count):
    return "total errors while processing: %d" % count


# ---------------------------------------------------------------------------
# Running the program


class Run:
    """What one run of the program gave."""

    def __init__(self, args, status, stdout, stderr, started, ended, utc_offset):
        self.args = args
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.started = started
        self.ended = ended
        self.utc_offset = utc_offset  # seconds east of UTC of the zone in TZ

    def describe(self):
        return "args=%r\nstatus=%r\nstdout=%r\nstderr=%r" % (
            self.args, self.status, self.stdout[:2000], self.stderr[:2000])


# Local zones handed to the program in TZ, with their offsets in seconds.
UTC = ("UTC", 0)
EST = ("EST5", -5 * 3600)
IST = ("IST-5:30", 5 * 3600 + 30 * 60)

# Only a guard against a run that hangs: far beyond what any run takes on a
# machine with every core busy, so that no verdict depends on the speed.
DEFAULT_TIMEOUT = 600

LOG_PREFIX = re.compile(rb"(\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}) ")

_CURRENT_TIME = re.compile(
    rb"(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(Z|([+-])(\d{2}):(\d{2}))")


def _instant(fields, offset_seconds):
    year, month, day, hour, minute, second = (int(f) for f in fields)
    wall = datetime.datetime(year, month, day, hour, minute, second,
                             tzinfo=datetime.timezone.utc)
    return wall.timestamp() - offset_seconds


class Sandbox:
    """A fresh temporary folder, the program's working folder for one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="fbf2csv-e2e-")

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def path(self, relative=""):
        return os.path.join(self.root, relative) if relative else self.root

    def arg(self, relative=""):
        """The absolute path of a sandbox entry as handed to the program."""
        return program_form(self.path(relative))

    def mkdir(self, relative):
        os.makedirs(self.path(relative), exist_ok=True)

    def write(self, relative, data):
        full = self.path(relative)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)

    def snapshot(self):
        """Every entry below the root: file bytes, DIR, a Symlink, or PIPE
        (which is not opened)."""
        tree = {}
        for folder, folders, files in os.walk(self.root):
            for name in folders + files:
                full = os.path.join(folder, name)
                relative = os.path.relpath(full, self.root).replace(os.sep, "/")
                if os.path.islink(full):
                    tree[relative] = Symlink(os.readlink(full))
                elif os.path.isdir(full):
                    tree[relative] = DIR
                elif stat.S_ISFIFO(os.stat(full).st_mode):
                    tree[relative] = PIPE
                else:
                    with open(full, "rb") as f:
                        tree[relative] = f.read()
        return tree


class _Pipe:
    def __repr__(self):
        return "PIPE"


PIPE = _Pipe()


class _Dir:
    def __repr__(self):
        return "DIR"


DIR = _Dir()


class Symlink:
    def __init__(self, target):
        self.target = target

    def __eq__(self, other):
        return isinstance(other, Symlink) and other.target == self.target

    def __repr__(self):
        return "Symlink(%r)" % self.target


def _kill_if_running(process):
    if process.poll() is None:
        process.kill()
        process.communicate()


def child_processes(pid):
    """The processes that the process started, by their numbers (Linux)."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(child) for child in f.read().split()]
    except OSError:
        return []


def run_program(args, cwd, zone=UTC, timeout=DEFAULT_TIMEOUT, merge_streams=False,
                launcher=()):
    """Runs the program in cwd; with merge_streams both streams go into one
    pipe, as on a terminal, and stdout holds them in the order written. A
    launcher is a command prefix put in front of the program (such as one
    that drops privileges)."""
    return start_program(args, cwd, zone, merge_streams, launcher).finish(timeout)


class Hold:
    """Holds a run at a call of the C library, counted across the whole
    process (strace's when= counts per thread). Linux only; made by
    ProgramTestCase.hold_or_skip, which skips the test elsewhere.

        hold = self.hold_or_skip("rename", path="/arc/", first=3)
        started = self.start_program(*args, hold=hold)
        hold.wait(started)     # the 3rd rename of a path with /arc/ in it is
                               # reached: that thread waits before the call
        ...                    # change the world, look at the folders
        hold.release()         # the call goes on (or kill the run instead)
        run = started.finish()

    call: open, openat, rename, renameat2, link, unlink, fdatasync, fsync,
    flock, ftruncate, read, write or close (the C library's function the
    program calls; rename moves into the archive, renameat2 to and from the
    private name). path: only calls whose path (either of two), or the
    descriptor's file, contains this text are counted. first..last: the
    counted calls held (one each; wait and release take the number, default
    first). A call counted before the first held one may still be on its way
    when the hold is reached: wait for its effect (a file in the archive)
    rather than take it as done. after: hold once the call has returned. whole: stop the whole
    process (SIGSTOP) rather than the calling thread, so nothing else moves
    until release or the kill. fail: (call, errno) makes every call of that
    name fail with the errno without reaching the system, as on a file system
    that lacks it (("renameat2", errno.EINVAL): no rename that never
    replaces); such calls are counted and held as the others.
    """

    def __init__(self, folder, call, path=None, first=1, last=None, after=False, whole=False,
                 fail=None):
        self.folder = folder
        self.call = call
        self.path = path
        self.first = first
        self.last = first if last is None else last
        self.after = after
        self.whole = whole
        self.fail = fail
        self.started = None

    def environment(self):
        env = {
            "LD_PRELOAD": SETTINGS.hold_library,
            "FBF2CSV_HOLD_CALL": self.call,
            "FBF2CSV_HOLD_FIRST": str(self.first),
            "FBF2CSV_HOLD_LAST": str(self.last),
            "FBF2CSV_HOLD_AFTER": "1" if self.after else "0",
            "FBF2CSV_HOLD_WHOLE": "1" if self.whole else "0",
            "FBF2CSV_HOLD_DIR": self.folder,
            # The sanitizers' runtime need not come first: the library only
            # passes the calls on.
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                   "verify_asan_link_order=0"])),
        }
        if self.path is not None:
            env["FBF2CSV_HOLD_PATH"] = self.path
        if self.fail is not None:
            env["FBF2CSV_FAIL_CALL"] = self.fail[0]
            env["FBF2CSV_FAIL_ERRNO"] = str(self.fail[1])
        return env

    def _marker(self, number):
        return os.path.join(self.folder, "reached-%d" % number)

    def reached(self, number=None):
        """Whether the numbered held call was reached."""
        return os.path.exists(self._marker(self.first if number is None else number))

    def wait(self, started, number=None):
        """Waits until the run reaches the numbered held call (for a whole
        hold, until the process has stopped there) and gives the call's path.
        A run that ends first fails the test with what it wrote."""
        path = self.wait_or_end(started, number)
        if path is None:
            run = started.finish()
            raise AssertionError("the run ended before call %d of %s was reached\n%s"
                                 % (self.first if number is None else number, self.call,
                                    run.describe()))
        return path

    def wait_or_end(self, started, number=None):
        """As wait, but gives None when the run ends without reaching the
        call (the test then finishes it)."""
        self.started = started
        number = self.first if number is None else number
        while not os.path.exists(self._marker(number)):
            if started.process.poll() is not None and not os.path.exists(self._marker(number)):
                return None
            time.sleep(0.002)
        while self.whole and _process_state(started.process.pid) not in ("T", "t", None):
            time.sleep(0.002)
        with open(self._marker(number)) as marker:
            return marker.read()

    def release(self, number=None):
        """Lets the held call go on."""
        number = self.first if number is None else number
        if self.whole:
            self.started.process.send_signal(signal.SIGCONT)
            return
        fifo = os.path.join(self.folder, "release-%d" % number)
        # Opened without waiting for the held thread's end of it, which a run
        # that ended meanwhile never opens.
        while True:
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
                return
            except OSError as error:
                if error.errno != errno.ENXIO or self.started.process.poll() is not None:
                    return
            time.sleep(0.002)

    def release_every(self, started):
        """Lets every held call go on as it is reached, until the run ends
        (a hold of the calls first..last, one thread at a time)."""
        for number in range(self.first, self.last + 1):
            if self.wait_or_end(started, number) is None:
                return
            self.release(number)


def _process_state(pid):
    """The state letter of a process (R, S, T...), None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return None


class Started:
    """A run of the program that goes on while the test does other things."""

    def __init__(self, args, process, started, utc_offset):
        self.args = args
        self.process = process
        self.started = started
        self.utc_offset = utc_offset

    def finish(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the end and gives the Run; kills the process when it takes
        longer than the timeout."""
        try:
            stdout, stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise
        return Run(self.args, self.process.returncode, stdout, stderr or b"", self.started,
                   time.time(), self.utc_offset)


def start_program(args, cwd, zone=UTC, merge_streams=False, launcher=(), hold=None):
    env = dict(os.environ)
    env["TZ"] = zone[0]
    if hold is not None:
        env.update(hold.environment())
    command = list(launcher) + SETTINGS.program + list(args)
    started = time.time()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT if merge_streams else subprocess.PIPE)
    return Started(list(args), process, started, zone[1])


# ---------------------------------------------------------------------------
# The test case base


class ProgramTestCase(unittest.TestCase):
    """A test with its own sandbox and assertions about runs of the program."""

    maxDiff = 4000

    def setUp(self):
        self.renew()

    def renew(self):
        """A fresh sandbox, filled by prepare(); a table whose cases each need
        a sandbox of their own calls it once per case."""
        self.box = Sandbox()
        self.addCleanup(self.box.remove)
        self.prepare()

    def prepare(self):
        """Puts the fixture's files into a fresh sandbox."""

    def mount_tmpfs(self, relative, size):
        """A small file system of its own at the sandbox folder; skips the
        test where mounting is not allowed."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        target = self.box.path(relative)
        os.makedirs(target, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size,
                                  "fbf2csv-test", target], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("mount -t tmpfs is not allowed here: %r" % mounted.stderr)
        self.addCleanup(subprocess.run, ["umount", "-l", target], capture_output=True)
        return target

    def write_dats(self, files, folder="src"):
        """Writes the DAT file of each entry name -> (DAT, CSV) into the folder."""
        for name, (dat, _) in files.items():
            self.box.write(folder + "/" + name, dat)

    def write_numbered_dats(self, count, folder="src"):
        """count DAT files D0000.DAT... of different lengths (so that jobs end
        at different moments) in the folder; gives name -> (DAT, CSV)."""
        files = {"D%04d.DAT" % number: dat_with_rows(b"S%04d" % number, 20 + number % 90)
                 for number in range(count)}
        self.write_dats(files, folder)
        return files

    def tool_or_skip(self, name, purpose):
        """The path of a command the test needs, or the test is skipped."""
        path = shutil.which(name)
        if path is None:
            self.skipTest("needs %s %s" % (name, purpose))
        return path

    def strace_or_skip(self, *options):
        """A launcher that runs the program under strace with the options
        (such as a fault to inject into the calls on one path), or the test
        is skipped where the program cannot be traced."""
        if is_windows_style():
            self.skipTest("strace traces the Linux program")
        strace = self.tool_or_skip("strace", "to change what the system calls give")
        probe = subprocess.run([strace, "-f", "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("strace cannot trace here: %r" % probe.stderr[-300:])
        return [strace, "-f", "-qq", "-o", os.devnull] + list(options)

    def run_program(self, *args, zone=UTC, timeout=DEFAULT_TIMEOUT, merge_streams=False,
                    launcher=()):
        return run_program(args, self.box.root, zone=zone, timeout=timeout,
                           merge_streams=merge_streams, launcher=launcher)

    def start_program(self, *args, zone=UTC, launcher=(), hold=None):
        started = start_program(args, self.box.root, zone=zone, launcher=launcher, hold=hold)
        if hold is not None:
            # A run left held by a failed test is not left behind.
            self.addCleanup(_kill_if_running, started.process)
        return started

    def hold_or_skip(self, call, path=None, first=1, last=None, after=False, whole=False,
                     fail=None):
        """A Hold at the call (see Hold), or the test is skipped where the
        program cannot be held (not the Linux program, or no library)."""
        if is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("the hold library holds the Linux program")
        if not SETTINGS.hold_library or not os.path.isfile(SETTINGS.hold_library):
            self.skipTest("needs the hold library (--hold-library)")
        return self._hold(call, path, first, last, after, whole, fail)

    def hold_where_possible(self, call, path=None, first=1, last=None, after=False,
                            whole=False, fail=None):
        """A Hold where the program can be held, else None (the run goes
        unheld, as start_program takes it)."""
        if (is_windows_style() or not sys.platform.startswith("linux")
                or not SETTINGS.hold_library or not os.path.isfile(SETTINGS.hold_library)):
            return None
        return self._hold(call, path, first, last, after, whole, fail)

    def _hold(self, call, path, first, last, after, whole, fail):
        folder = tempfile.mkdtemp(prefix="fbf2csv-hold-")
        self.addCleanup(shutil.rmtree, folder, True)
        return Hold(folder, call, path, first, last, after, whole, fail)

    # -- exit status and streams --------------------------------------------

    def assertStatus(self, run, status):
        self.assertEqual(run.status, status, "wrong exit status\n" + run.describe())

    def assertStdout(self, run, expected):
        self.assertEqual(run.stdout, expected, "standard output\n" + run.describe())

    def assertStderr(self, run, expected):
        self.assertEqual(run.stderr, expected, "standard error\n" + run.describe())

    def log_lines(self, run):
        """The texts of the log lines on standard error, each line checked for
        its timestamp: the local time of the run's zone, taken during the run."""
        if not run.stderr:
            return []
        self.assertTrue(run.stderr.endswith(b"\n"),
                        "standard error does not end with a line feed\n" + run.describe())
        texts = []
        for line in run.stderr[:-1].split(b"\n"):
            match = LOG_PREFIX.match(line)
            self.assertIsNotNone(match, "log line without timestamp: %r\n%s"
                                 % (line, run.describe()))
            moment = _instant(match.groups(), run.utc_offset)
            self.assertTrue(int(run.started) - 1 <= moment <= run.ended + 1,
                            "log timestamp %r is not the local time of the run\n%s"
                            % (line[:20], run.describe()))
            texts.append(line[match.end():].decode("utf-8", "surrogateescape"))
        return texts

    def assertLog(self, run, expected, total=None):
        """The log lines are the expected texts, in any order (the jobs run at
        the same time), followed by the total line when a total is given. An
        expected entry is a text or a compiled pattern that must match whole."""
        texts = self.log_lines(run)
        if total is not None:
            self.assertTrue(texts, "no total line\n" + run.describe())
            self.assertEqual(texts[-1], total_line(total), run.describe())
            texts = texts[:-1]
        remaining = list(texts)
        for want in expected:
            for index, text in enumerate(remaining):
                if (want.fullmatch(text) if isinstance(want, re.Pattern) else want == text):
                    del remaining[index]
                    break
            else:
                self.fail("missing log line %r\nlog lines: %r\n%s"
                          % (want, texts, run.describe()))
        self.assertEqual(remaining, [], "unexpected log lines\n" + run.describe())

    def assertNotices(self, run, expected, ordered=True):
        lines = re.findall(rb"[^\n]*\n|[^\n]+$", run.stdout)
        if ordered:
            self.assertEqual(lines, expected, "notices\n" + run.describe())
        else:
            self.assertEqual(sorted(lines), sorted(expected), "notices\n" + run.describe())

    def assertCurrentTime(self, run, text, designator):
        """A datetime value that is the time of the run, written in the local
        zone with the given zone designator."""
        match = _CURRENT_TIME.fullmatch(text)
        self.assertIsNotNone(match, "not a datetime value: %r" % text)
        self.assertEqual(match.group(7), designator, "zone of %r" % text)
        moment = _instant(match.groups()[:6], run.utc_offset)
        self.assertTrue(int(run.started) - 1 <= moment <= run.ended + 1,
                        "%r is not the time of the run" % text)

    # -- files left behind ---------------------------------------------------

    def assertTree(self, expected):
        """The sandbox holds exactly these entries (relative path to bytes,
        DIR or Symlink)."""
        actual = self.box.snapshot()
        missing = sorted(set(expected) - set(actual))
        extra = sorted(set(actual) - set(expected))
        self.assertEqual((missing, extra), ([], []),
                         "entries missing, entries not expected; found %r" % sorted(actual))
        for name in sorted(expected):
            if expected[name] != actual[name]:
                self.fail("%s differs\nexpected %s\nfound    %s"
                          % (name, _shorten(expected[name]), _shorten(actual[name])))


def _shorten(value):
    text = repr(value)
    return text if len(text) <= 1500 else text[:700] + " ... " + text[-700:]
