"""The hand-over of a converted DAT file to the archive folder, and the files a
job writes, against what others do in the folders meanwhile: an exporter that
renames finished files onto a DAT name while the run is in its renames, a
sweeper that takes archived files away, links at CSV and DAT names, a run
killed in the middle of the hand-over, a tight open-file limit and a lease on
a CSV file. After each case a plain run shows that no reading is lost: every
record is in a whole CSV file whose DAT file reached the archive, or still in a
DAT file of the source folder; and nothing outside the folders has changed.

Linux only: the hold library holds the run at the call where the folders
change, the test changes them while it waits there and then lets it go on;
the same library fails the rename that never replaces, as on a file system
without it. strace only traces which calls were made."""

import errno
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness
from harness import DIR, Symlink, dat_with_rows

CHANGED = "changed while it was converted"
NOTHING_MOVED = "nothing moved: the archive name already names this file"
MORE_THAN_ONE_NAME = "has more than one name"
OUTSIDE = b"a file of someone else\n"
# The name of a run's folder: the run's tag and the ending.
RUN_FOLDER = re.compile(r"[0-9a-f]+-[0-9a-f]+\.archiving")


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
        """A launcher that writes the calls the program makes of these into
        the trace file, on the paths where given, and injects into them."""
        self.linux_only()
        options = ["--seccomp-bpf", "-o", trace, "-e", "trace=" + ",".join(calls)]
        for path in paths:
            options += ["-P", path]
        for injection in injections:
            options += ["-e", "inject=" + injection]
        return self.strace_or_skip(*options)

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


    def wait_for(self, condition, started, what):
        """Waits until the condition holds while the run goes on; the guard
        only stops a hung test."""
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while not condition():
            if started.process.poll() is not None:
                self.fail("the run ended before %s\n%s" % (what, started.finish().describe()))
            self.assertLess(time.monotonic(), deadline, "%s: never seen" % what)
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
        # The hand-over's first rename is held, and in the second case the
        # put-back's too; without the rename that never replaces, each of them
        # fails (after its hold) and the run takes its other way.
        hold = self.hold_or_skip("renameat2", first=1, last=replacements,
                                 fail=("renameat2", errno.EINVAL) if unsupported else None)
        trace = self.trace_file()
        launcher = self.traced(trace, ["rename", "renameat", "renameat2", "link", "linkat",
                                       "unlink", "unlinkat"])
        started = self.start_program(*self.folders(), launcher=launcher, hold=hold)
        self.assertEqual(hold.wait(started), self.box.path("src/R1.dat"))
        self.assertEqual(self.private_names(), [])
        self.export("R1.dat", files[1][0])
        hold.release()
        if replacements == 2:
            hold.wait(started, 2)
            self.assertEqual(len(self.private_names()), 1)
            self.export("R1.dat", files[2][0])
            hold.release(2)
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
        taken = (r'rename(at)?\((AT_FDCWD, )?"%s", (AT_FDCWD, )?"%s"\)' if unsupported
                 else r'renameat2\(AT_FDCWD, "%s", AT_FDCWD, "%s", RENAME_NOREPLACE')
        self.assertRegex(calls, taken % (re.escape(self.box.path("src/R1.dat")), private))
        put_back_by_link = re.search(r'link(at)?\((AT_FDCWD, )?"%s"' % private, calls)
        self.assertEqual(bool(put_back_by_link), unsupported, "put back by link:\n" + calls)

        # The exporter's own rename replaced the first file; the others are
        # converted by the next run.
        self.assertNoReadingLost(files, files[1:replacements + 1])


class LeftAtThePrivateNameTest(HandOverTestCase):
    """A file that could not be put back, or that a killed run left at its
    private name, is put back by the next run that finds its run ended, and
    converted in that run; a run still going keeps its file."""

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
        self.kill_at_first_archive_move()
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
        hold = self.hold_or_skip("rename", path="/arc/")
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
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
        hold.release()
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
        hold = self.hold_or_skip("renameat2", first=1, last=2)
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
        self.assertEqual(self.private_names(), [])
        self.export("R1.dat", second[0])
        hold.release()
        hold.wait(started, 2)
        self.assertEqual(len(self.private_names()), 1)
        self.make_immutable("src")
        try:
            hold.release(2)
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
    name. The first job to move its file on into the archive is held just
    before that rename, while the other takes its file on the way beside it;
    also where the rename that never replaces is missing (EINVAL, as on
    network file systems). A run killed in its move leaves a file that the
    next run puts back under its full name, so that it has one CSV file."""

    STEM = "P" * 230

    def test_two_long_names_that_share_their_start_are_archived_each_whole(self):
        for unsupported in (False, True):
            with self.subTest(renameat2_unsupported=unsupported):
                self.renew()
                files = {self.STEM + end: dat_with_rows(end.encode(), 50)
                         for end in ("a.dat", "b.dat")}
                for name, (dat, _) in files.items():
                    self.box.write("src/" + name, dat)
                # The first job to move its file on into the archive is held
                # there, its file in the run's folder, while the other takes
                # its own file from its DAT name into that folder beside it.
                # (Held in a rename from the source folder, the first job
                # would keep the other from its own: the jobs of a run take
                # turns at the renames in one folder.)
                hold = self.hold_or_skip(
                    "rename", path=self.box.path("arc/" + self.STEM),
                    fail=("renameat2", errno.EINVAL) if unsupported else None)
                started = self.start_program(*self.folders(), hold=hold)
                hold.wait(started)
                self.wait_for(lambda: not any(
                    os.path.exists(self.box.path("src/" + name)) for name in files),
                    started, "both DAT names left while the first job is held")
                hold.release()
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
        hold = self.hold_or_skip("unlink", path=self.box.path("src/" + private),
                                 fail=("renameat2", errno.EINVAL))
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
        started.process.send_signal(signal.SIGKILL)
        self.assertEqual(started.finish().status, -signal.SIGKILL)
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
        hold = self.hold_or_skip("rename", path="/arc/", after=True)
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
        os.rename(self.box.path("arc/R1.dat"), self.box.path("swept/R1.dat"))
        hold.release()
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
                    # A second name goes through the run's folder, where it
                    # alone is removed: nothing else is renamed.
                    calls = re.sub(r'.*"[^"]*/src/R1\.dat", [^"]*"[^"]*\.archiving/R1\.dat".*\n',
                                   "", calls)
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
import fcntl, os, select, signal, sys, time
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
# Until the lease is broken, or standard input ends (the run has ended).
while not broken and not select.select([sys.stdin], [], [], 0.01)[0]:
    pass
if broken:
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
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.kill)
        first = holder.stdout.readline().strip()
        if first != "ready":
            holder.wait()
            self.skipTest("no read lease here: %r" % first)
        run = self.run_program(*self.folders())
        said, _ = holder.communicate("", timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(said.strip(), "broken", "the run never met the lease")
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree(self.expected_tree({"arc/R1.dat": dat, "out/R1.csv": csv}))


if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
