"""Runs that end badly or meet each other, end to end, on Linux: the process
killed at many moments of a run and started again, and two runs over the
same folders at the same time.

The promise under test: every DAT file is, at every moment, either in the
source folder or in the archive folder, exactly once and unchanged; a DAT file
is archived only with its CSV file complete; and once a run gets to its end,
every CSV file is the one a clean run makes."""

import os
import re
import signal
import sys
import time

import harness
from harness import DIR, dat_with_rows


class LinuxRunsTestCase(harness.ProgramTestCase):
    COUNT = 120

    def setUp(self):
        if harness.is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("kills and overlapping runs of the Linux program")
        super().setUp()

    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        # Files of different lengths, so that jobs end at different moments.
        self.files = {"D%04d.DAT" % number: dat_with_rows(b"S%04d" % number, 20 + number % 90)
                      for number in range(self.COUNT)}
        for name, (dat, _) in self.files.items():
            self.box.write("src/" + name, dat)

    def folders(self):
        return ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                "-archive", self.box.arg("arc"))

    def assertNothingLost(self, when):
        """Every DAT file is in the source or the archive folder, once and
        unchanged; archived ones have their complete CSV file; nothing else
        is there. Gives the number archived."""
        tree = self.box.snapshot()
        archived = 0
        for name, (dat, csv) in self.files.items():
            places = [place for place in ("src/", "arc/") if place + name in tree]
            self.assertEqual(len(places), 1, "%s: %s is in %r" % (when, name, places))
            self.assertEqual(tree[places[0] + name], dat, "%s: %s changed" % (when, name))
            if places[0] == "arc/":
                archived += 1
                self.assertEqual(tree.get("out/" + name[:-4] + ".csv"), csv,
                                 "%s: %s archived without its complete CSV file" % (when, name))
        expected_names = {"src", "out", "arc"}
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
    """SIGKILL after N milliseconds, for N spread over the length of a whole
    run; then the next run, itself killed in its turn, and so on, until a run
    gets to its end."""

    def timed_clean_run(self):
        """The length of a whole run over the files, measured on this machine
        and this build; the run must be clean."""
        started = time.monotonic()
        run = self.run_program(*self.folders())
        length = time.monotonic() - started
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertAllConvertedAndArchived()
        return length

    def kill_after(self, seconds):
        started = self.start_program(*self.folders())
        time.sleep(seconds)
        started.process.send_signal(signal.SIGKILL)
        run = started.finish()
        # A run that ended before the kill must have ended well.
        if run.status != -signal.SIGKILL:
            self.assertStatus(run, 0)
            self.assertStderr(run, b"")
        return run

    def test_killed_at_many_moments_then_run_again(self):
        length = self.timed_clean_run()
        fractions = [0.02, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.2]
        cut_short = 0
        for fraction in fractions:
            with self.subTest(kill_after_ms=round(fraction * length * 1000)):
                self.renew()
                delay = fraction * length
                killed_with = []
                # Kill run after run, each sooner, then let one run finish.
                for attempt in range(3):
                    self.kill_after(delay / (attempt + 1))
                    killed_with.append(self.assertNothingLost(
                        "after the kill at %.0f ms" % (1000 * delay / (attempt + 1))))
                if 0 < killed_with[0] < self.COUNT:
                    cut_short += 1
                run = self.run_program(*self.folders())
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertAllConvertedAndArchived()
        # The kills are spread over the length of a run, so most of them must
        # stop a run half-way; otherwise this test tested nothing.
        self.assertGreaterEqual(cut_short, 3, "too few kills landed in the middle of a run")


class OverlappingRunsTest(LinuxRunsTestCase):
    """Two runs started over the same folders at (nearly) the same moment, as
    two scheduler entries that overlap. Each DAT file is converted by one of
    them or by both, and moved by exactly one; the other run reports what it
    met as failure lines and ends with status 1."""

    COUNT = 300

    def allowed_line(self):
        """The failure lines that a run may write when the other run took a
        file from under it, by the file's name."""
        source = re.escape(self.box.arg("src"))
        archive = re.escape(self.box.arg("arc"))
        return re.compile(
            "error trying to open input file: open %s/(?P<open>D\\d{4}\\.DAT): "
            "No such file or directory"
            "|error moving input file to archive directory: rename %s/(?P<from>D\\d{4}\\.DAT) "
            "%s/(?P<to>D\\d{4}\\.DAT): No such file or directory" % (source, source, archive))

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
                        if match.group("from"):
                            self.assertEqual(match.group("from"), match.group("to"))
                        named.append(match.group("open") or match.group("from"))
                    self.assertEqual(len(named), len(set(named)), "a file with two failure lines")


if __name__ == "__main__":
    import unittest
    unittest.main()
