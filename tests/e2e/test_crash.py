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
    """SIGKILL after N milliseconds, for N spread over the stretch of a run in
    which files are archived; then the next run, itself killed sooner, and a
    last run that gets to its end."""

    def timed_clean_run(self):
        """When a whole run over the files, on this machine and this build,
        archives its first and its last DAT file (seconds after its start).
        The run must be clean."""
        started = self.start_program(*self.folders())
        begun = time.monotonic()
        first = None
        while started.process.poll() is None:
            archived = len(os.listdir(self.box.path("arc")))
            now = time.monotonic() - begun
            if archived and first is None:
                first = now
            if archived == self.COUNT:
                break
            time.sleep(0.001)
        last = time.monotonic() - begun
        run = started.finish()
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertAllConvertedAndArchived()
        return (last if first is None else first), last

    def kill_after(self, seconds):
        started = self.start_program(*self.folders())
        time.sleep(seconds)
        started.process.send_signal(signal.SIGKILL)
        run = started.finish()
        # A run that ended before the kill must have ended well.
        if run.status != -signal.SIGKILL:
            self.assertStatus(run, 0)
            self.assertStderr(run, b"")

    def test_killed_at_many_moments_then_run_again(self):
        self.timed_clean_run()  # the first run on fresh files is the slower one
        self.renew()
        first, last = self.timed_clean_run()
        # Before the first file is archived, across the archiving, and after.
        delays = [first / 2] + [first + (last - first) * step / 6 for step in range(7)]
        delays.append(last * 1.2)
        cut_short = 0
        for delay in delays:
            with self.subTest(kill_after_ms=round(delay * 1000)):
                self.renew()
                # Kill a run, then the next one sooner, then let one finish.
                self.kill_after(delay)
                archived = self.assertNothingLost("after the kill at %.0f ms" % (delay * 1000))
                cut_short += 0 < archived < self.COUNT
                self.kill_after(delay / 2)
                self.assertNothingLost("after the second kill, at %.0f ms" % (delay * 500))
                run = self.run_program(*self.folders())
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertAllConvertedAndArchived()
        # Most kills fall while files are being archived; were none of them to
        # stop a run half-way, this test would have tested nothing.
        self.assertGreaterEqual(cut_short, 2, "too few kills landed in the middle of a run")


class OverlappingRunsTest(LinuxRunsTestCase):
    """Two runs started over the same folders at (nearly) the same moment, as
    two scheduler entries that overlap. Each DAT file is converted and moved by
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

    def test_two_runs_at_the_same_time(self):
        for stagger_ms in (0, 3, 15):
            with self.subTest(stagger_ms=stagger_ms):
                self.renew()
                first = self.start_program(*self.folders())
                time.sleep(stagger_ms / 1000)
                second = self.start_program(*self.folders())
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
        other had archived; killed then, it left them incomplete."""
        for number, delay_ms in enumerate((2, 5, 10, 20, 40, 80)):
            with self.subTest(kill_after_ms=delay_ms):
                self.renew()
                first = self.start_program(*self.folders())
                time.sleep(0.002)
                second = self.start_program(*self.folders())
                victim, survivor = (first, second) if number % 2 else (second, first)
                time.sleep(delay_ms / 1000)
                victim.process.send_signal(signal.SIGKILL)
                victim.finish()
                survivor.finish()
                self.assertNothingLost("after one run was killed at %d ms" % delay_ms)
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
