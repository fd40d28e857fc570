"""Runs that end badly or meet each other, end to end, on Linux: the process
killed at many moments of a run and started again, and two runs over the
same folders at the same time.

The promise under test: every DAT file is, at every moment, either in the
source folder or in the archive folder, exactly once and unchanged; a DAT file
is archived only with its CSV file complete; and once a run gets to its end,
every CSV file is the one a clean run makes."""

import fcntl
import os
import re
import signal
import sys
import time

import harness
from harness import DIR

# A run's folder in the source folder: the run's tag and the ending.
RUN_FOLDER = re.compile(r"src/[0-9a-f]+-[0-9a-f]+\.archiving")


class LinuxRunsTestCase(harness.ProgramTestCase):
    COUNT = 120

    def setUp(self):
        if harness.is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("kills and overlapping runs of the Linux program")
        super().setUp()

    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        self.files = self.write_numbered_dats(self.COUNT)

    def folders(self):
        return ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                "-archive", self.box.arg("arc"))

    def assertNothingLost(self, when):
        """Every DAT file is in the source or the archive folder, once and
        unchanged (in the source folder perhaps in the folder of a run killed
        on its way to the archive, which the next run puts back);
        archived ones have their complete CSV file; nothing else is there.
        Gives the number archived."""
        tree = self.box.snapshot()
        archived = 0
        on_the_way = set()
        # The folders of killed runs, emptied or not, wait for the next run.
        run_folders = {entry for entry in tree
                       if RUN_FOLDER.fullmatch(entry) and tree[entry] == DIR}
        for name, (dat, csv) in self.files.items():
            places = [place + name for place in ("src/", "arc/") if place + name in tree]
            places += [folder + "/" + name for folder in run_folders
                       if folder + "/" + name in tree]
            self.assertEqual(len(places), 1, "%s: %s is in %r" % (when, name, places))
            self.assertEqual(tree[places[0]], dat, "%s: %s changed" % (when, name))
            if places[0].count("/") == 2:
                on_the_way.add(places[0])
            if places[0].startswith("arc/"):
                archived += 1
                self.assertEqual(tree.get("out/" + name[:-4] + ".csv"), csv,
                                 "%s: %s archived without its complete CSV file" % (when, name))
        expected_names = {"src", "out", "arc"} | on_the_way | run_folders
        expected_names.update(place + name for name in self.files for place in ("src/", "arc/"))
        expected_names.update("out/" + name[:-4] + ".csv" for name in self.files)
        self.assertEqual(set(tree) - expected_names, set(), "%s: unexpected entries" % when)
        return archived

    def assertAllConvertedAndArchived(self):
        tree = {"src": DIR, "out": DIR, "arc": DIR}
        for name, (dat, csv) in self.files.items():
            tree["arc/" + name] = dat
            tree["out/" + name[:-4] + ".csv"] = csv
        self.assertTree(tree)


class CrashRestartTest(LinuxRunsTestCase):
    """SIGKILL while the whole process stands at a step of its own, from its
    first open across the archiving to its last rename into the archive; then
    the next run, itself killed at an earlier step, and a last run that gets to
    its end."""

    # (call of the C library, a text of its path, which one across the run):
    # before any file is converted, at the first sync of a CSV file, at the
    # first rename to a private name, and at renames into the archive from the
    # first to the last, so that a kill leaves some files archived, some on
    # their way and some not begun.
    MOMENTS = (
        ("open", "/src/", 1),
        ("fdatasync", "/out/", 1),
        ("renameat2", "/src/", 1),
        ("rename", "/arc/", 1),
        ("rename", "/arc/", 2),
        ("rename", "/arc/", LinuxRunsTestCase.COUNT // 3),
        ("rename", "/arc/", 2 * LinuxRunsTestCase.COUNT // 3),
        ("rename", "/arc/", LinuxRunsTestCase.COUNT),
    )

    def kill_at(self, call, path, number, signal_number=signal.SIGKILL):
        """Starts a run and kills it once it is held at the call (SIGTERM: as
        a service manager stops a run at its time limit); gives whether the
        run got there. At a rename into the archive, every rename from that
        one on is held and the kill waits for the archive to hold the files
        of the renames before it, so that it holds exactly number - 1. A run
        whose files were all handled by a run before it ends without reaching
        the call, and must end well."""
        renames = call == "rename"
        hold = self.hold_or_skip(call, path=path, first=number,
                                 last=self.COUNT if renames else None, whole=not renames)
        started = self.start_program(*self.folders(), hold=hold)
        if hold.wait_or_end(started) is None:
            run = started.finish()
            self.assertStatus(run, 0)
            self.assertStderr(run, b"")
            return False
        while renames and len(os.listdir(self.box.path("arc"))) < number - 1:
            self.assertIsNone(started.process.poll(), "the run ended while held")
            time.sleep(0.002)
        started.process.send_signal(signal_number)
        if signal_number != signal.SIGKILL and not renames:
            started.process.send_signal(signal.SIGCONT)  # a stopped process takes it now
        run = started.finish()
        self.assertEqual(run.status, -signal_number, run.describe())
        return True

    def test_killed_at_many_moments_then_run_again(self):
        for call, path, number in self.MOMENTS:
            when = "at %s %d of %s" % (call, number, path)
            with self.subTest(killed=when):
                self.renew()
                self.assertTrue(self.kill_at(call, path, number), "%s never reached" % when)
                archived = self.assertNothingLost("after the kill " + when)
                # Held before its rename into the archive, the file at the
                # N-th rename is still on its way: the N-1 before it are there.
                if call == "rename":
                    self.assertEqual(archived, number - 1, when)
                # Stop the next run sooner (where it gets that far at all),
                # then let one finish.
                self.kill_at(call, path, max(1, number // 2), signal.SIGTERM)
                self.assertNothingLost("after the second kill, %s" % when)
                run = self.run_program(*self.folders())
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertAllConvertedAndArchived()


class OverlappingRunsTest(LinuxRunsTestCase):
    """Two runs over the same folders at once, as two scheduler entries that
    overlap: the first is stopped at a step (just after its listing, or in
    the middle of its moves into the archive) until the second has listed
    the folder and is about to open its first DAT file, and then both go on
    together. Each DAT file is converted and moved by
    exactly one of them: the other leaves a file that the first has locked or
    moved without a word, and can only fail to open one that was moved away
    between its listing and its job."""

    COUNT = 300

    def allowed_line(self):
        """The failure line that a run may write when the other run took a
        file from under it, by the file's name."""
        source = re.escape(self.box.arg("src"))
        return re.compile(
            "error trying to open input file: open %s/(?P<open>D\\d{4}\\.DAT): "
            "No such file or directory" % source)

    # Where the first run stands while the second starts: the call, on which
    # paths, and the how-manieth.
    FIRST_HELD_AT = [("open", "/src/D", 1), ("rename", "/arc/", 30), ("rename", "/arc/", 150)]

    def test_two_runs_at_the_same_time(self):
        for call, path, number in self.FIRST_HELD_AT:
            with self.subTest(first_held_at="%s %d" % (call, number)):
                self.renew()
                first_hold = self.hold_or_skip(call, path=path, first=number, whole=True)
                first = self.start_program(*self.folders(), hold=first_hold)
                first_hold.wait(first)
                second_hold = self.hold_or_skip("open", path="/src/D", whole=True)
                second = self.start_program(*self.folders(), hold=second_hold)
                second_hold.wait(second)
                first_hold.release()
                second_hold.release()
                runs = [first.finish(), second.finish()]
                self.assertNothingLost("after both runs")
                self.assertAllConvertedAndArchived()
                allowed = self.allowed_line()
                for run in runs:
                    self.assertIn(run.status, (0, 1), run.describe())
                    self.assertStdout(run, b"")
                    texts = self.log_lines(run)
                    if run.status == 0:
                        self.assertEqual(texts, [], run.describe())
                        continue
                    self.assertEqual(texts[-1], harness.total_line(len(texts) - 1))
                    named = []
                    for text in texts[:-1]:
                        match = allowed.fullmatch(text)
                        self.assertIsNotNone(match, "not a failure line of an overlap: %r" % text)
                        named.append(match.group("open"))
                    self.assertEqual(len(named), len(set(named)), "a file with two failure lines")

    def test_one_of_two_runs_killed_at_many_moments(self):
        """The slower of two runs used to rewrite CSV files whose DAT files the
        other had archived; killed then, it left them incomplete. The victim is
        killed stopped at its N-th open of a DAT path, which every listed file
        gives it (a file the other run took still gets its try), so every kill
        lands while the other run goes on, at a point of the victim's own."""
        for number, opens in enumerate((1, 10, 50, 150, 300)):
            with self.subTest(killed_at_open=opens):
                self.renew()
                hold = self.hold_or_skip("open", path="/src/", first=opens, whole=True)
                if number % 2:
                    victim = self.start_program(*self.folders(), hold=hold)
                    survivor = self.start_program(*self.folders())
                else:
                    survivor = self.start_program(*self.folders())
                    victim = self.start_program(*self.folders(), hold=hold)
                hold.wait(victim)
                victim.process.send_signal(signal.SIGKILL)
                victim.finish()
                survivor.finish()
                self.assertNothingLost("after one run was killed at open %d" % opens)
                run = self.run_program(*self.folders())
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertAllConvertedAndArchived()


class LockedFileTest(LinuxRunsTestCase):
    """A DAT file that another run holds locked is left to that run: no CSV
    file, no line, nothing counted; once the lock is gone, it is converted."""

    COUNT = 4

    def test_locked_file_is_left_alone_until_released(self):
        locked = "D0002.DAT"
        holder = os.open(self.box.path("src/" + locked), os.O_RDONLY)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        run = self.run_program(*self.folders())
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        tree = self.box.snapshot()
        self.assertEqual(tree["src/" + locked], self.files[locked][0])
        self.assertNotIn("out/D0002.csv", tree)
        self.assertEqual(self.assertNothingLost("with one file locked"), self.COUNT - 1)
        fcntl.flock(holder, fcntl.LOCK_UN)
        run = self.run_program(*self.folders())
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertAllConvertedAndArchived()


if __name__ == "__main__":
    import unittest
    unittest.main()
