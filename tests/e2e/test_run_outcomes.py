"""Every job's outcome true: claims that end with their job, one writer per CSV
file across runs, two names of one file, a move that moves nothing, memory
refused."""

import os
import re
import subprocess
import threading
import time

import harness
from harness import DIR, dat_with_rows


def linux_only(case):
    if harness.is_windows_style():
        case.skipTest("runs of the Linux program")


class TwoNamesOfOneFileTest(harness.ProgramTestCase):
    def prepare(self):
        self.box.mkdir("src")
        self.box.mkdir("arc")
        self.dat, self.csv = dat_with_rows(b"K1", 3)

    def test_two_names_in_the_source_folder_are_each_converted(self):
        self.box.write("src/A.dat", self.dat)
        os.link(self.box.path("src/A.dat"), self.box.path("src/B.dat"))
        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"))
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "arc": DIR, "arc/A.dat": self.dat, "arc/B.dat": self.dat,
                         "src/A.csv": self.csv, "src/B.csv": self.csv})

    def test_a_move_that_moves_nothing_fails_on_every_run(self):
        # The archive folder is the source folder: every run converts each
        # file again and moves nothing.
        names = ["R1.DAT", "R2.dat"]
        expected = {"src": DIR, "arc": DIR}
        for name in names:
            self.box.write("src/" + name, self.dat)
            expected["src/" + name] = self.dat
            expected["src/" + name[:-4] + ".csv"] = self.csv
        lines = ["error moving input file to archive directory: rename %s %s: nothing "
                 "moved: the archive name already names this file"
                 % (self.box.arg("src/" + name), self.box.arg("src/" + name)) for name in names]
        for _ in range(2):
            run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("src"))
            self.assertStatus(run, 1)
            self.assertStdout(run, b"")
            self.assertLog(run, lines, total=len(names))
            self.assertTree(expected)

    def test_a_second_name_of_an_archived_file_is_removed_unconverted(self):
        # As a power cut leaves it after half a move into the archive.
        self.box.write("arc/R1.DAT", self.dat)
        os.link(self.box.path("arc/R1.DAT"), self.box.path("src/R1.DAT"))
        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"))
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "arc": DIR, "arc/R1.DAT": self.dat})


class ImporterTest(harness.ProgramTestCase):
    """An importer beside the run deletes each CSV file as soon as its DAT file
    is archived; the file system hands the numbers of deleted files to new
    ones, which must not be taken for the CSV files of ended jobs."""

    COUNT = 3000

    def test_csv_files_deleted_while_the_run_goes_on(self):
        linux_only(self)
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        files = {"F%04d.dat" % number: dat_with_rows(b"S%04d" % number, 1 + number % 3)
                 for number in range(self.COUNT)}
        self.write_dats(files)
        # From half-way through its renames into the archive, every rename
        # waits until the importer has deleted a number of CSV files: the
        # later jobs make their CSV files while numbers are handed on, however
        # fast the run and the importer go.
        hold = self.hold_where_possible("rename", path="/arc/", first=self.COUNT // 2,
                                        last=self.COUNT)
        started = self.start_program("-source", self.box.arg("src"), "-output",
                                     self.box.arg("out"), "-archive", self.box.arg("arc"),
                                     hold=hold)
        done = threading.Event()
        imported, missing, during_run = set(), [], [0]

        def importer():
            while True:
                last_sweep = done.is_set()
                new = set(os.listdir(self.box.path("arc"))) - imported
                if not new:
                    time.sleep(0.001)
                for name in new:
                    imported.add(name)
                    try:
                        os.remove(self.box.path("out/" + name[:-4] + ".csv"))
                    except FileNotFoundError:
                        missing.append(name)
                    during_run[0] += not last_sweep
                if last_sweep:
                    return

        thread = threading.Thread(target=importer)
        thread.start()
        try:
            if hold is not None:
                hold.wait(started)
                while during_run[0] <= self.COUNT // 20:
                    time.sleep(0.001)
                hold.release_every(started)
            run = started.finish()
        finally:
            done.set()
            thread.join()
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertEqual(missing, [], "archived without a CSV file")
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR,
                         **{"arc/" + name: dat for name, (dat, _) in files.items()}})
        # Had the importer only come after the run, no number would have been
        # handed on during it: a few hundred numbers handed on are plenty.
        self.assertGreater(during_run[0], self.COUNT // 20, "too few CSV files deleted in the run")


class CsvFileOfAnotherRunTest(harness.ProgramTestCase):
    """Run A converts R1.dat and is held in its sync; run B, started with
    R1.DAT beside it, must leave A's CSV file alone."""

    def test_second_run_leaves_the_csv_file_of_the_first(self):
        linux_only(self)
        hold = self.hold_or_skip("fdatasync", path="/out/R1.csv")
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        first_dat, first_csv = dat_with_rows(b"FIRST", 40)
        second_dat, _ = dat_with_rows(b"SECOND", 5)
        self.box.write("src/R1.dat", first_dat)
        folders = ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                   "-archive", self.box.arg("arc"))
        first = self.start_program(*folders, hold=hold)
        hold.wait(first)
        self.assertEqual(self.read_or_none("out/R1.csv"), first_csv, "synced unwritten")
        self.box.write("src/R1.DAT", second_dat)
        second = self.run_program(*folders)
        hold.release()
        run = first.finish()
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "src/R1.DAT": second_dat,
                         "arc/R1.dat": first_dat, "out/R1.csv": first_csv})
        self.assertStatus(second, 1)
        self.assertStdout(second, b"")
        # R1.DAT sorts before R1.dat, so the second run gives R1.csv to R1.DAT
        # and finds it locked; R1.dat gives way within the run as always.
        self.assertLog(second, [
            "error trying to create output file: open %s: in use by another run"
            % self.box.arg("out/R1.csv"),
            "error trying to create output file: open %s: also the output file of %s in this run"
            % (self.box.arg("out/R1.csv"), self.box.arg("src/R1.DAT")),
        ], total=2)

    def read_or_none(self, relative):
        try:
            with open(self.box.path(relative), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None


class MemoryRefusedTest(harness.ProgramTestCase):
    """Under an address-space limit that refuses the line buffers of some
    jobs, each such job fails alone with the line of its step and leaves its
    DAT file; the next run without the limit converts the rest."""

    COUNT = 300
    LIMIT_KIB = 30000
    # The failure line of each step with the folder and extension it names.
    STEPS = [("error trying to open input file:", "open", "src", "dat"),
             ("error reading input file:", "read", "src", "dat"),
             ("error closing input file:", "close", "src", "dat"),
             ("error trying to create output file:", "open", "out", "csv"),
             ("error writing output file:", "write", "out", "csv"),
             ("error writing output file:", "sync", "out", "csv"),
             ("error closing output file:", "close", "out", "csv")]

    def line_shapes(self):
        shapes = [re.escape("%s %s %s/" % (message, operation, self.box.arg(folder)))
                  + r"(?P<name>M\d{3})\." + extension
                  for message, operation, folder, extension in self.STEPS]
        shapes.append(re.escape("error moving input file to archive directory: rename %s/"
                                % self.box.arg("src")) + r"(?P<name>M\d{3})\.dat "
                      + re.escape(self.box.arg("arc") + "/") + r"(?P=name)\.dat")
        return [re.compile(shape + ": out of memory") for shape in shapes]

    def test_jobs_refused_memory_fail_alone(self):
        linux_only(self)
        limited = ["sh", "-c", 'ulimit -v %d && exec "$@"' % self.LIMIT_KIB, "sh"]
        probe = subprocess.run(limited + harness.SETTINGS.program + ["-h"], capture_output=True)
        if probe.returncode != 2:
            self.skipTest("the program does not start under an address-space limit of %d KiB "
                          "(a sanitizer reserves more): %r" % (self.LIMIT_KIB, probe.stderr[-300:]))
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        files = {}
        for number in range(self.COUNT):
            dat, csv = dat_with_rows(b"S%03d" % number, 3)
            # A line of 60 KB, which is no record, grows the job's line buffer
            # to its largest.
            files["M%03d.dat" % number] = (b"HD|" + b"x" * 60000 + b"\r\n" + dat, csv)
        self.write_dats(files)
        folders = ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                   "-archive", self.box.arg("arc"))

        run = self.run_program(*folders, launcher=limited)
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        *texts, total = self.log_lines(run)
        shapes = self.line_shapes()
        failed = []
        for text in texts:
            match = next(filter(None, (shape.fullmatch(text) for shape in shapes)), None)
            self.assertIsNotNone(match, "not a line of a job refused memory: %r" % text)
            failed.append(match.group("name") + ".dat")
        self.assertEqual(len(failed), len(set(failed)), "a job with two lines")
        tree = self.box.snapshot()
        left = {name for name in files if "src/" + name in tree}
        self.assertEqual((sorted(left - set(failed)), sorted(set(failed) - left)), ([], []),
                         "DAT files left without a line, DAT files with a line not left")
        self.assertEqual(total, harness.total_line(len(texts)), run.describe())
        for name, (dat, csv) in files.items():
            place = "src/" if name in left else "arc/"
            self.assertEqual(tree.get(place + name), dat, name + " changed")
            if place == "arc/":
                self.assertEqual(tree.get("out/" + name[:-4] + ".csv"), csv,
                                 name + " archived without its complete CSV file")

        run = self.run_program(*folders)
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR,
                         **{"arc/" + name: dat for name, (dat, _) in files.items()},
                         **{"out/" + name[:-4] + ".csv": csv for name, (_, csv) in files.items()}})


if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
