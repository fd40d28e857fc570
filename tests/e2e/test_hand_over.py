"""The hand-over of a converted DAT file to the archive folder, and the files a
job writes, against what others do in the folders meanwhile: an exporter that
renames finished files onto a DAT name while the run is in its renames, a
sweeper that takes archived files away, links at CSV and DAT names, a run
killed in the middle of the hand-over, a tight open-file limit and a lease on
a CSV file. After each case a plain run shows that no reading is lost: every
record is in a whole CSV file whose DAT file reached the archive, or still in a
DAT file of the source folder; and nothing outside the folders has changed.

Linux only: strace holds the run in the system call where the folders change
(delay_enter: before the call; delay_exit: after it)."""

import os
import platform
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness
from harness import DIR, Symlink, dat_with_rows

# The numbers of the system calls a held thread may be in, by machine.
SYSCALL_NUMBERS = {
    "x86_64": {"rename": 82, "link": 86, "unlink": 87, "unlinkat": 263, "renameat": 264,
               "linkat": 265, "renameat2": 316},
    "aarch64": {"unlinkat": 35, "renameat": 38, "linkat": 37, "renameat2": 276},
}

# How long strace holds a call that the test acts in. Long enough for the
# test to see the hold and change the folder on a busy machine.
HOLD_SECONDS = 2

CHANGED = "changed while it was converted"
NOTHING_MOVED = "nothing moved: the archive name already names this file"
MORE_THAN_ONE_NAME = "has more than one name"
OUTSIDE = b"a file of someone else\n"
# The name of a run's folder: the run's tag and the ending.
RUN_FOLDER = re.compile(r"[0-9a-f]+-[0-9a-f]+\.archiving")


def process_ended(pid):
    """Whether the process has ended (gone, or a zombie: its files closed)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        return True


def held_calls(pid):
    """The system calls, by number, in which the tracer holds threads of the
    process: threads in the tracing stop, with the call they are in (None
    where the stop is not in a call)."""
    calls = []
    try:
        threads = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return calls
    for thread in threads:
        try:
            with open("/proc/%d/task/%s/stat" % (pid, thread)) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            if state != "t":
                continue
            with open("/proc/%d/task/%s/syscall" % (pid, thread)) as f:
                first = f.read().split()[0]
        except (OSError, IndexError):
            continue
        calls.append(int(first) if first.lstrip("-").isdigit() else None)
    return calls


class HandOverTestCase(harness.ProgramTestCase):
    def linux_only(self):
        if harness.is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("runs of the Linux program")

    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        self.box.write("outside/keep", OUTSIDE)

    def folders(self, output="out"):
        """The folder options; output None: the default layout (the CSV files
        in the source folder)."""
        options = ["-source", self.box.arg("src"), "-archive", self.box.arg("arc")]
        if output is not None:
            options += ["-output", self.box.arg(output)]
        return options

    def move_line(self, name, cause):
        return ("error moving input file to archive directory: rename %s %s: %s"
                % (self.box.arg("src/" + name), self.box.arg("arc/" + name), cause))

    def expected_tree(self, entries):
        """The whole sandbox: the folders, the file outside them as it was,
        and the entries given."""
        tree = {"src": DIR, "out": DIR, "arc": DIR, "outside": DIR, "outside/keep": OUTSIDE}
        tree.update(entries)
        return tree

    def trace_file(self):
        folder = tempfile.mkdtemp(prefix="fbf2csv-trace-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return os.path.join(folder, "trace")

    def traced(self, trace, calls, *injections, paths=()):
        """A launcher that traces only the calls (so that a stopped thread is
        held in one of them), on the paths where given, and injects into
        them."""
        self.linux_only()
        options = ["--seccomp-bpf", "-o", trace, "-e", "trace=" + ",".join(calls)]
        for path in paths:
            options += ["-P", path]
        for injection in injections:
            options += ["-e", "inject=" + injection]
        launcher = self.strace_or_skip(*options)
        if platform.machine() not in SYSCALL_NUMBERS:
            self.skipTest("system call numbers of %s not known" % platform.machine())
        return launcher

    def program_pid(self, started):
        """The program's process under the tracer (which starts children of
        its own first, to try what the system supports)."""
        program = os.path.realpath(harness.SETTINGS.program[-1])

        def runs_program(pid):
            try:
                return os.readlink("/proc/%d/exe" % pid) == program
            except OSError:
                return False

        found = []

        def find():
            found.extend(filter(runs_program, harness.child_processes(started.process.pid)))
            return found

        self.wait_for(find, started, "the program under the tracer")
        return found[0]

    def held_in(self, pid, *names):
        """Whether a thread is held in one of the calls; "injected" is a call
        that strace fails with an error of its choice, which it has replaced
        by the call -1 by the time it holds the thread."""
        numbers = dict(SYSCALL_NUMBERS[platform.machine()], injected=-1)
        wanted = {numbers[name] for name in names if name in numbers}
        return any(call in wanted for call in held_calls(pid))

    def wait_for(self, condition, started, what, seconds=60):
        deadline = time.monotonic() + seconds
        while not condition():
            if started is not None and started.process.poll() is not None:
                self.fail("the run ended before %s\n%s" % (what, started.finish().describe()))
            self.assertLess(time.monotonic(), deadline, "%s: not seen in time" % what)
            time.sleep(0.005)

    def export(self, name, dat):
        """The exporter's way, as the manual advises: a finished file written
        under another name, then renamed onto the DAT name."""
        self.box.write("src/.export.tmp", dat)
        os.rename(self.box.path("src/.export.tmp"), self.box.path("src/" + name))

    def make_immutable(self, folder, immutable=True):
        """No name can be given, taken or removed in the folder (as root too)
        while it is immutable; the mark is taken off at the test's end."""
        chattr = self.tool_or_skip("chattr", "to make a folder immutable")
        done = subprocess.run([chattr, "+i" if immutable else "-i", self.box.path(folder)],
                              capture_output=True)
        if immutable and done.returncode != 0:
            self.skipTest("chattr +i is refused here: %r" % done.stderr)
        self.assertEqual(done.returncode, 0, done.stderr)
        if immutable:
            self.addCleanup(subprocess.run, [chattr, "-i", self.box.path(folder)])

    def run_folders(self):
        """The runs' folders in the source folder, where DAT files wait on
        their way to the archive."""
        return sorted(name for name in os.listdir(self.box.path("src"))
                      if RUN_FOLDER.fullmatch(name)
                      and os.path.isdir(self.box.path("src/" + name)))

    def kill_at_first_archive_move(self):
        """A run killed as it enters its first rename into the archive."""
        hold = self.hold_or_skip("rename", path="/arc/")
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
        started.process.send_signal(signal.SIGKILL)
        self.assertEqual(started.finish().status, -signal.SIGKILL)

    def private_names(self):
        """The DAT files waiting in the runs' folders, as FOLDER/NAME."""
        return sorted(folder + "/" + name for folder in self.run_folders()
                      for name in os.listdir(self.box.path("src/" + folder)))

    def waiting_entries(self, private, content):
        """The tree's entries of a file waiting at a private name: the run's
        folder and the file in it."""
        return {"src/" + private.split("/")[0]: DIR, "src/" + private: content}

    def assertNoReadingLost(self, made, kept, output="out", archives=("arc",),
                            status=0, lines=(), total=None):
        """A plain run ends as given, and then every DAT file that was kept
        (the exporter replaced none of them) is still at a DAT name in the
        source folder, or whole in an archive folder beside its whole CSV file;
        and every file in an archive folder is a file made, beside its whole
        CSV file. Gives the run."""
        run = self.run_program(*self.folders(output))
        self.assertStatus(run, status)
        self.assertStdout(run, b"")
        self.assertLog(run, list(lines), total=total)
        tree = self.box.snapshot()
        csv_folder = "src" if output is None else output
        csv_of = dict(made)
        waiting = [content for name, content in tree.items()
                   if name.startswith("src/") and name.count("/") == 1
                   and name.lower().endswith(".dat")]
        archived = []
        for name, content in tree.items():
            folder, _, base = name.partition("/")
            if folder not in archives or not base:
                continue
            stem = base[:-4]
            self.assertTrue(isinstance(content, bytes) and content in csv_of,
                            "%s is no file that was made" % name)
            self.assertEqual(tree.get("%s/%s.csv" % (csv_folder, stem)), csv_of[content],
                             "%s archived without its whole CSV file" % name)
            archived.append(content)
        for dat, _ in kept:
            self.assertTrue(dat in waiting or dat in archived,
                            "the readings of %r are lost; found %r" % (dat[:40], sorted(tree)))
        return run


class ReplacedDuringTheHandOverTest(HandOverTestCase):
    """The exporter renames a finished file onto R1.dat while the run is held
    in the rename that takes the converted R1.dat to its private name; in the
    second case again while the run is held in putting that file back. Without
    the rename that never replaces (EINVAL), the put-back links and unlinks."""

    def test_a_file_that_is_not_the_one_converted_goes_back_to_a_dat_name(self):
        cases = [("once", False, 1), ("twice", False, 2),
                 ("once, renameat2 unsupported", True, 1),
                 ("twice, renameat2 unsupported", True, 2)]
        for what, unsupported, replacements in cases:
            with self.subTest(what):
                self.renew()
                self.check_replaced(unsupported, replacements)

    def check_replaced(self, unsupported, replacements):
        files = [dat_with_rows(b"FILE%d" % number, 2 + number) for number in (1, 2, 3)]
        self.box.write("src/R1.dat", files[0][0])
        trace = self.trace_file()
        hold = "delay_enter=%d" % (HOLD_SECONDS * 10**6)
        if unsupported:
            # Every rename that never replaces fails; the links of the
            # put-back are held too, should a run not try renameat2 again.
            launcher = self.traced(trace, ["rename", "renameat", "renameat2", "link", "linkat",
                                           "unlink", "unlinkat"],
                                   "renameat2:error=EINVAL:" + hold, "link,linkat:" + hold)
        else:
            launcher = self.traced(trace, ["rename", "renameat", "renameat2", "link", "linkat",
                                           "unlink", "unlinkat"],
                                   "renameat2:%s:when=1..%d" % (hold, replacements))
        started = self.start_program(*self.folders(), launcher=launcher)
        pid = self.program_pid(started)
        held = ("injected",) if unsupported else ("renameat2",)
        self.wait_for(lambda: self.held_in(pid, *held) and not self.private_names(),
                      started, "the hand-over's first rename")
        self.export("R1.dat", files[1][0])
        if replacements == 2:
            self.wait_for(lambda: (self.held_in(pid, "link", "linkat", *held)
                                   and self.private_names()), started, "the put-back")
            self.export("R1.dat", files[2][0])
        run = started.finish()
        with open(trace) as f:
            calls = f.read()

        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        line = self.move_line("R1.dat", CHANGED)
        entries = {"src/R1.dat": files[replacements][0], "out/R1.csv": files[0][1]}
        if replacements == 2:
            line += "; put back as " + self.box.arg("src/R1~1.dat")
            entries["src/R1~1.dat"] = files[1][0]
        self.assertLog(run, [line], total=1)
        self.assertTree(self.expected_tree(entries))
        # The file went into the run's folder first, under its own name.
        private = re.escape(self.box.path("src") + "/") + RUN_FOLDER.pattern + r"/R1\.dat"
        self.assertRegex(calls, r'renameat2\(AT_FDCWD, "%s", AT_FDCWD, "%s", RENAME_NOREPLACE'
                         % (re.escape(self.box.path("src/R1.dat")), private))
        put_back_by_link = re.search(r'link(at)?\((AT_FDCWD, )?"%s"' % private, calls)
        self.assertEqual(bool(put_back_by_link), unsupported, "put back by link:\n" + calls)

        # The exporter's own rename replaced the first file; the others are
        # converted by the next run.
        self.assertNoReadingLost(files, files[1:replacements + 1])


class LeftAtThePrivateNameTest(HandOverTestCase):
    """A file that could not be put back, or that a killed run left at its
    private name, is put back by the next run that finds its run ended, and
    converted in that run; a run still going keeps its file."""

    def hold_in_archive_rename(self, trace, seconds):
        return self.traced(trace, ["rename", "renameat", "renameat2"],
                           "rename,renameat:delay_enter=%d:when=1" % (seconds * 10**6))

    def test_a_run_killed_in_the_hand_over_leaves_nothing_the_next_run_does_not_put_right(self):
        # Whether the exporter takes the DAT name again before the next run,
        # and whether that run finds the source folder immutable first.
        self.linux_only()
        for taken, immutable in ((False, False), (True, False), (False, True)):
            with self.subTest(dat_name_taken_again=taken, immutable=immutable):
                self.renew()
                self.check_killed(taken, immutable)

    def check_killed(self, taken, immutable):
        first, second = dat_with_rows(b"FIRST", 3), dat_with_rows(b"SECOND", 4)
        self.box.write("src/R1.dat", first[0])
        started = self.start_program(
            *self.folders(), launcher=self.hold_in_archive_rename(self.trace_file(), 60))
        pid = self.program_pid(started)
        self.wait_for(lambda: self.held_in(pid, "rename", "renameat"), started,
                      "the rename into the archive")
        os.kill(pid, signal.SIGKILL)
        # The tracer would wait for the end of its hold.
        started.process.kill()
        started.finish()
        self.wait_for(lambda: not held_calls(pid) and process_ended(pid), None,
                      "the end of the killed run")
        private = self.private_names()
        self.assertEqual(len(private), 1, sorted(self.box.snapshot()))
        self.assertRegex(private[0], "^%s/R1\\.dat$" % RUN_FOLDER.pattern)
        entries = self.waiting_entries(private[0], first[0])
        entries["out/R1.csv"] = first[1]
        if taken:
            self.export("R1.dat", second[0])
            entries["src/R1.dat"] = second[0]
        self.assertTree(self.expected_tree(entries))

        if immutable:
            self.make_immutable("src")
            try:
                run = self.run_program(*self.folders())
            finally:
                self.make_immutable("src", False)
            self.assertStatus(run, 1)
            self.assertStdout(run, b"")
            self.assertLog(run, ["error putting back input file: rename %s %s: "
                                 "Operation not permitted"
                                 % (self.box.arg("src/" + private[0]),
                                    self.box.arg("src/R1.dat"))], total=1)
            self.assertTree(self.expected_tree(entries))

        self.assertNoReadingLost([first, second], [first, second] if taken else [first])
        entries = {"arc/R1.dat": first[0], "out/R1.csv": first[1]}
        if taken:
            entries = {"arc/R1.dat": second[0], "out/R1.csv": second[1],
                       "arc/R1~1.dat": first[0], "out/R1~1.csv": first[1]}
        self.assertTree(self.expected_tree(entries))

    def test_the_private_name_of_a_run_still_going_is_left_to_it(self):
        self.linux_only()
        dat, csv = dat_with_rows(b"FIRST", 3)
        self.box.write("src/R1.dat", dat)
        started = self.start_program(
            *self.folders(), launcher=self.hold_in_archive_rename(self.trace_file(),
                                                                  3 * HOLD_SECONDS))
        pid = self.program_pid(started)
        self.wait_for(lambda: self.held_in(pid, "rename", "renameat"), started,
                      "the rename into the archive")
        private = self.private_names()
        self.assertEqual(len(private), 1)
        second = self.run_program(*self.folders())
        self.assertIsNone(started.process.poll(), "the first run was not held during the second")
        self.assertStatus(second, 0)
        self.assertStdout(second, b"")
        self.assertStderr(second, b"")
        entries = self.waiting_entries(private[0], dat)
        entries["out/R1.csv"] = csv
        self.assertTree(self.expected_tree(entries))
        first = started.finish()
        self.assertStatus(first, 0)
        self.assertStderr(first, b"")
        self.assertTree(self.expected_tree({"arc/R1.dat": dat, "out/R1.csv": csv}))

    def test_a_file_that_cannot_be_put_back_waits_at_its_private_name(self):
        self.linux_only()
        # The newcomer is taken to the private name; while the put-back is
        # held the source folder is made immutable, so that no name can be
        # given in it.
        self.tool_or_skip("chattr", "to make the source folder immutable")
        first, second = dat_with_rows(b"FIRST", 3), dat_with_rows(b"SECOND", 4)
        self.box.write("src/R1.dat", first[0])
        launcher = self.traced(self.trace_file(), ["rename", "renameat", "renameat2"],
                               "renameat2:delay_enter=%d:when=1..2" % (HOLD_SECONDS * 10**6))
        started = self.start_program(*self.folders(), launcher=launcher)
        pid = self.program_pid(started)
        self.wait_for(lambda: self.held_in(pid, "renameat2") and not self.private_names(),
                      started, "the hand-over's first rename")
        self.export("R1.dat", second[0])
        self.wait_for(lambda: self.held_in(pid, "renameat2") and self.private_names(), started,
                      "the put-back")
        self.addCleanup(started.process.kill)
        self.make_immutable("src")
        try:
            run = started.finish()
        finally:
            self.make_immutable("src", False)
        private = self.private_names()
        self.assertEqual(len(private), 1)
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, [self.move_line("R1.dat", CHANGED) + "; left as %s until the next run"
                             % self.box.arg("src/" + private[0])], total=1)
        entries = self.waiting_entries(private[0], second[0])
        entries["out/R1.csv"] = first[1]
        self.assertTree(self.expected_tree(entries))
        self.assertNoReadingLost([first, second], [second])
        self.assertTree(self.expected_tree({"arc/R1.dat": second[0], "out/R1.csv": second[1]}))


class LongNamesTest(HandOverTestCase):
    """DAT names of 235 bytes that share their first 230, and one of 255:
    each job's place on the way to the archive is its own, however long the
    name. The first job to take its file on the way is held just after that
    rename, while the other makes its hand-over beside it; also where the
    rename that never replaces is missing (EINVAL, as on network file
    systems). A run killed in its move leaves a file that the next run puts
    back under its full name, so that it has one CSV file."""

    STEM = "P" * 230

    def test_two_long_names_that_share_their_start_are_archived_each_whole(self):
        for unsupported in (False, True):
            with self.subTest(renameat2_unsupported=unsupported):
                self.renew()
                files = {self.STEM + end: dat_with_rows(end.encode(), 50)
                         for end in ("a.dat", "b.dat")}
                for name, (dat, _) in files.items():
                    self.box.write("src/" + name, dat)
                hold = "delay_exit=%d:when=1" % (3 * HOLD_SECONDS * 10**6)
                injections = (["renameat2:error=EINVAL", "rename:" + hold] if unsupported
                              else ["renameat2:" + hold])
                # Only the calls on the DAT names: the first rename of each job.
                launcher = self.traced(self.trace_file(), ["rename", "renameat2"], *injections,
                                       paths=[self.box.path("src/" + name) for name in files])
                started = self.start_program(*self.folders(), launcher=launcher)
                pid = self.program_pid(started)
                self.wait_for(lambda: held_calls(pid) and not any(
                    os.path.exists(self.box.path("src/" + name)) for name in files),
                    started, "both DAT names left while the first job is held")
                run = started.finish()
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                entries = {}
                for name, (dat, csv) in files.items():
                    entries["arc/" + name] = dat
                    entries["out/" + name[:-4] + ".csv"] = csv
                self.assertTree(self.expected_tree(entries))

    def test_a_long_name_left_by_a_killed_run_comes_back_whole(self):
        name = "n" * 251 + ".dat"
        dat, csv = dat_with_rows(b"LONG", 3)
        self.box.write("src/" + name, dat)
        self.kill_at_first_archive_move()
        self.assertEqual([private.split("/")[1] for private in self.private_names()], [name])
        self.assertNoReadingLost([(dat, csv)], [(dat, csv)])
        self.assertTree(self.expected_tree({"arc/" + name: dat, "out/" + name[:-4] + ".csv": csv}))


class PutBackCutShortTest(HandOverTestCase):
    """Where the rename that never replaces is missing (EINVAL), a put-back
    is a second name and the removal of the first. A run killed between the
    two leaves both names on one file: the next run removes the waiting name
    and converts the file once, under its DAT name."""

    def test_a_file_left_with_two_names_is_converted_once(self):
        self.linux_only()
        dat, csv = dat_with_rows(b"TWICE", 3)
        self.box.write("src/R1.dat", dat)
        # A first run killed in its move into the archive leaves the file in
        # its folder.
        self.kill_at_first_archive_move()
        [private] = self.private_names()
        # The next one is killed in its put-back, after the second name,
        # before the removal of the first.
        started = self.start_program(*self.folders(), launcher=self.traced(
            self.trace_file(), ["renameat2", "link", "linkat", "unlink", "unlinkat"],
            "renameat2:error=EINVAL", "unlink,unlinkat:delay_enter=%d:when=1" % (60 * 10**6),
            paths=[self.box.path("src/" + private)]))
        pid = self.program_pid(started)
        self.wait_for(lambda: self.held_in(pid, "unlink", "unlinkat"), started,
                      "the removal of the waiting name")
        os.kill(pid, signal.SIGKILL)
        started.process.kill()
        started.finish()
        self.wait_for(lambda: not held_calls(pid) and process_ended(pid), None,
                      "the end of the killed run")
        self.assertTrue(os.path.samefile(self.box.path("src/R1.dat"),
                                         self.box.path("src/" + private)))
        run = self.run_program(*self.folders())
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertTree(self.expected_tree({"arc/R1.dat": dat, "out/R1.csv": csv}))


class OnlyTheProgramsOwnLeftoversTest(HandOverTestCase):
    """Names that another program made, and a folder, that look like the
    names a run gives its files on the way to the archive are left alone; a
    folder of a run's name is looked into, and only its ordinary DAT files
    are put back."""

    def test_names_that_only_look_like_leftovers_are_left_alone(self):
        dat, csv = dat_with_rows(b"B", 3)
        other = b"another program's file\n"
        self.box.write("src/B.dat.copy-1.archiving", other)
        self.box.mkdir("src/A.dat.backup.archiving")
        self.box.write("src/A.dat.backup.archiving/A.dat", other)
        # A killed run's folder, with a folder named like a DAT file in it.
        self.box.mkdir("src/1a2b-3c4d.archiving")
        self.box.write("src/1a2b-3c4d.archiving/B.dat", dat)
        self.box.mkdir("src/1a2b-3c4d.archiving/C.dat")
        for run in (self.run_program(*self.folders()), self.run_program(*self.folders())):
            self.assertStatus(run, 0)
            self.assertStderr(run, b"")
            self.assertTree(self.expected_tree({
                "src/B.dat.copy-1.archiving": other, "src/A.dat.backup.archiving": DIR,
                "src/A.dat.backup.archiving/A.dat": other, "src/1a2b-3c4d.archiving": DIR,
                "src/1a2b-3c4d.archiving/C.dat": DIR, "arc/B.dat": dat, "out/B.csv": csv}))


class SweeperTest(HandOverTestCase):
    """A sweeper takes each archived file away as soon as it arrives: here
    just after the rename into the archive returned, before the run goes on."""

    def test_a_file_taken_out_of_the_archive_after_its_move_is_no_failure(self):
        self.linux_only()
        dat, csv = dat_with_rows(b"SWEPT", 3)
        self.box.write("src/R1.dat", dat)
        self.box.mkdir("swept")
        launcher = self.traced(self.trace_file(), ["rename", "renameat", "renameat2"],
                               "rename,renameat:delay_exit=%d:when=1" % (HOLD_SECONDS * 10**6))
        started = self.start_program(*self.folders(), launcher=launcher)
        pid = self.program_pid(started)
        self.wait_for(lambda: os.path.exists(self.box.path("arc/R1.dat")) and held_calls(pid),
                      started, "the end of the rename into the archive")
        os.rename(self.box.path("arc/R1.dat"), self.box.path("swept/R1.dat"))
        self.assertTrue(held_calls(pid) and started.process.poll() is None,
                        "the run was no longer held when the file was swept")
        run = started.finish()
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        tree = self.expected_tree({"swept": DIR, "swept/R1.dat": dat, "out/R1.csv": csv})
        self.assertTree(tree)
        self.assertNoReadingLost([(dat, csv)], [(dat, csv)], archives=("arc", "swept"))
        self.assertTree(tree)


class CsvNameWithMoreThanOneNameTest(HandOverTestCase):
    """A hard link at a CSV name: to another DAT file of the run, or to a file
    outside the folders. It is never locked, emptied or written."""

    # The output folder (None: the source folder) and the file the CSV name
    # A.csv is a second name of.
    CASES = [(None, "src/B.dat"), ("out", "src/B.dat"), (None, "outside/keep"),
             ("out", "outside/keep")]
    # The outcome used to depend on which job came first.
    REPEATS = 4

    def test_a_csv_name_with_more_than_one_name_is_refused(self):
        a, b = dat_with_rows(b"AAA", 3), dat_with_rows(b"BBB", 5)
        for output, linked in self.CASES:
            for repeat in range(self.REPEATS):
                with self.subTest(output=output, linked=linked, repeat=repeat):
                    self.renew()
                    csv_folder = "src" if output is None else output
                    self.box.write("src/A.dat", a[0])
                    self.box.write("src/B.dat", b[0])
                    csv = csv_folder + "/A.csv"
                    os.link(self.box.path(linked), self.box.path(csv))
                    run = self.run_program(*self.folders(output))
                    self.assertStatus(run, 1)
                    self.assertStdout(run, b"")
                    line = ("error trying to create output file: open %s: %s"
                            % (self.box.arg(csv), MORE_THAN_ONE_NAME))
                    self.assertLog(run, [line], total=1)
                    linked_now = "arc/B.dat" if linked == "src/B.dat" else linked
                    self.assertTrue(os.path.samefile(self.box.path(csv),
                                                     self.box.path(linked_now)))
                    self.assertTree(self.expected_tree(
                        {"src/A.dat": a[0], "arc/B.dat": b[0], csv_folder + "/B.csv": b[1],
                         csv: b[0] if linked == "src/B.dat" else OUTSIDE}))
                    self.assertNoReadingLost([a, b], [a, b], output=output, status=1,
                                             lines=[line], total=1)


class LinkAtADatNameToItsArchiveNameTest(HandOverTestCase):
    """A link at a DAT name to its archive name. A symbolic link is the
    operator's way to convert an archived file again, and is reported; a hard
    link is what a power cut leaves after half a move into the archive, and
    the run only removes that name."""

    def test_the_archived_file_stays_and_nothing_is_renamed(self):
        dat, csv = dat_with_rows(b"ARCHIVED", 3)
        # How the link is made, and what the DAT name then is in the tree
        # (None: a hard link, removed without converting the file again).
        cases = [("symbolic link",
                  lambda box: os.symlink(box.path("arc/R1.dat"), box.path("src/R1.dat")),
                  lambda box: Symlink(box.path("arc/R1.dat"))),
                 ("relative symbolic link",
                  lambda box: os.symlink("../arc/R1.dat", box.path("src/R1.dat")),
                  lambda box: Symlink("../arc/R1.dat")),
                 ("hard link",
                  lambda box: os.link(box.path("arc/R1.dat"), box.path("src/R1.dat")),
                  lambda box: None)]
        # The Windows program sees the hard link alone, and is not traced.
        windows = harness.is_windows_style()
        for what, make_link, at_dat_name in cases[2:] if windows else cases:
            with self.subTest(what):
                self.renew()
                self.box.write("arc/R1.dat", dat)
                make_link(self.box)
                trace = self.trace_file()
                launcher = () if windows else self.traced(
                    trace, ["rename", "renameat", "renameat2", "link", "linkat", "unlink",
                            "unlinkat"])
                run = self.run_program(*self.folders(), launcher=launcher)
                left = at_dat_name(self.box)
                lines = [] if left is None else [self.move_line("R1.dat", NOTHING_MOVED)]
                self.assertStatus(run, 1 if lines else 0)
                self.assertStdout(run, b"")
                if lines:
                    self.assertLog(run, lines, total=1)
                    tree = self.expected_tree({"arc/R1.dat": dat, "src/R1.dat": left,
                                               "out/R1.csv": csv})
                else:
                    self.assertStderr(run, b"")
                    tree = self.expected_tree({"arc/R1.dat": dat})
                self.assertTree(tree)
                if not windows:
                    with open(trace) as f:
                        calls = f.read()
                    self.assertNotRegex(calls, r"\b(rename|renameat|renameat2|link|linkat)\(",
                                        "something was renamed:\n" + calls)
                if lines:
                    self.assertNoReadingLost([(dat, csv)], [(dat, csv)], status=1, lines=lines,
                                             total=1)
                    self.assertTree(tree)


class JobLimitTest(HandOverTestCase):
    """1,000 DAT files under an open-file limit of 1,024, soft and hard, whose
    reads are slow: the jobs at once are as many as the limit holds at four
    handles each, and every file converts."""

    COUNT = 1000
    LIMIT = 1024
    READ_DELAY_SECONDS = 0.4

    def test_every_file_converts_under_a_tight_open_file_limit(self):
        self.linux_only()
        files = self.write_numbered_dats(self.COUNT)
        limited = ["sh", "-c", 'ulimit -S -n %d && ulimit -H -n %d && exec "$@"'
                   % (self.LIMIT, self.LIMIT), "sh"]
        # Only the reads of the DAT files are slow, not those of the start.
        launcher = limited + self.traced(
            os.devnull, ["read"], "read:delay_enter=%d" % (self.READ_DELAY_SECONDS * 10**6),
            paths=[self.box.path("src/" + name) for name in files])
        started = self.start_program(*self.folders(), launcher=launcher)
        pid = self.program_pid(started)
        most = 0
        while started.process.poll() is None:
            try:
                most = max(most, len(os.listdir("/proc/%d/fd" % pid)))
            except OSError:
                pass
            time.sleep(0.02)
        run = started.finish()
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree(self.expected_tree(
            {**{"arc/" + name: dat for name, (dat, _) in files.items()},
             **{"out/" + name[:-4] + ".csv": csv for name, (_, csv) in files.items()}}))
        # The slow reads kept the jobs' files open at once, close to the limit:
        # with a handle per job left uncounted they would have passed it.
        self.assertGreater(most, self.LIMIT * 3 // 4, "the jobs did not hold their files at once")


class LeaseTest(HandOverTestCase):
    """A file server holds a read lease on an older CSV file and gives it up
    when told that it is broken, after a moment."""

    HOLDER = r"""
import fcntl, os, signal, sys, time
F_SETLEASE = getattr(fcntl, "F_SETLEASE", 1024)
fd = os.open(sys.argv[1], os.O_RDONLY)
broken = []
def on_break(signum, frame):
    broken.append(time.monotonic())
signal.signal(signal.SIGIO, on_break)
try:
    fcntl.fcntl(fd, F_SETLEASE, fcntl.F_RDLCK)
except OSError as error:
    print("no lease: %s" % error, flush=True)
    sys.exit(0)
print("ready", flush=True)
deadline = time.monotonic() + 30
while not broken and time.monotonic() < deadline:
    time.sleep(0.01)
time.sleep(0.5)
fcntl.fcntl(fd, F_SETLEASE, fcntl.F_UNLCK)
print("broken" if broken else "not broken", flush=True)
"""

    def test_a_leased_csv_file_is_waited_for_and_converted(self):
        self.linux_only()
        dat, csv = dat_with_rows(b"LEASED", 3)
        self.box.write("src/R1.dat", dat)
        self.box.write("out/R1.csv", b"an older CSV file\r\n")
        holder = subprocess.Popen([sys.executable, "-c", self.HOLDER, self.box.path("out/R1.csv")],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.kill)
        first = holder.stdout.readline().strip()
        if first != "ready":
            holder.wait()
            self.skipTest("no read lease here: %r" % first)
        run = self.run_program(*self.folders(), timeout=60)
        said, _ = holder.communicate(timeout=60)
        self.assertEqual(said.strip(), "broken", "the run never met the lease")
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree(self.expected_tree({"arc/R1.dat": dat, "out/R1.csv": csv}))


if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
