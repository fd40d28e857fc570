"""A source folder written by others: files still being written or replaced
while they are converted, links at CSV names, pipes and devices at DAT names.
Whatever appears there, no reading is archived unconverted, nothing outside
the folders is touched and no run waits for ever."""

import os
import sys
import threading
import time

import harness
from harness import DIR, Symlink, dat_with_rows, record, row

DT = b"2024-03-15T07:08:09-05:00"


class DropFolderTestCase(harness.ProgramTestCase):
    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)

    def folders(self):
        return ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                "-archive", self.box.arg("arc"))

    def changed_line(self, name):
        return ("error moving input file to archive directory: rename %s %s: "
                "changed while it was converted" % (self.box.arg("src/" + name),
                                                     self.box.arg("arc/" + name)))

    def assertConvertedNow(self, name, dat, csv):
        """A run without changes converts the file the last one left."""
        run = self.run_program(*self.folders())
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        tree = self.box.snapshot()
        self.assertEqual(tree.get("arc/" + name), dat)
        self.assertEqual(tree.get("out/" + name[:-4] + ".csv"), csv)


class StillBeingWrittenTest(DropFolderTestCase):
    """An exporter that appends to a DAT file while a run converts it."""

    def test_a_file_still_being_written_stays_for_a_later_run(self):
        first, first_csv = dat_with_rows(b"EARLY", 60000)
        self.box.write("src/x.dat", first)
        stop = threading.Event()
        appended = []

        def append_records():
            with open(self.box.path("src/x.dat"), "ab", buffering=0) as dat:
                while not stop.is_set():
                    value = b"%d" % len(appended)
                    dat.write(record(serial=b"LATE", value=value) + b"\r\n")
                    appended.append(value)
                    time.sleep(0.002)

        writer = threading.Thread(target=append_records)
        writer.start()
        try:
            while len(appended) < 5:
                time.sleep(0.002)
            # Where the run can be held at its sync, it waits there until the
            # writer has appended once more, so the change always falls within
            # the conversion, however slowly either goes.
            hold = self.hold_where_possible("fdatasync", path="/out/x.csv")
            started = self.start_program(*self.folders(), hold=hold)
            if hold is not None and hold.wait_or_end(started) is not None:
                seen = len(appended)
                while len(appended) == seen:
                    time.sleep(0.002)
                hold.release()
            run = started.finish()
        finally:
            stop.set()
            writer.join()
        self.assertStatus(run, 1)
        self.assertLog(run, [self.changed_line("x.dat")], total=1)
        self.assertNotIn("arc/x.dat", self.box.snapshot())
        # Once the writer is done, every record reaches the CSV file.
        last = first + b"".join(record(serial=b"LATE", value=v) + b"\r\n" for v in appended)
        self.assertConvertedNow("x.dat", last, first_csv + b"".join(
            row(DT, b"LATE", v) for v in appended))


class ReplacedWhileConvertedTest(DropFolderTestCase):
    """The exporter renames a new file onto the DAT name, as it should, but
    while a run still converts the earlier file of that name."""

    def test_a_file_replaced_during_the_sync_is_not_archived(self):
        old, old_csv = dat_with_rows(b"OLD", 3)
        new, new_csv = dat_with_rows(b"NEW", 4)
        self.box.write("src/x.dat", old)
        hold = self.hold_or_skip("fdatasync", path="/out/x.csv")
        started = self.start_program(*self.folders(), hold=hold)
        hold.wait(started)
        self.assertEqual(self.box.snapshot().get("out/x.csv"), old_csv, "synced unwritten")
        self.box.write("src/.x.tmp", new)
        os.rename(self.box.path("src/.x.tmp"), self.box.path("src/x.dat"))
        hold.release()
        run = started.finish()
        self.assertStatus(run, 1)
        self.assertLog(run, [self.changed_line("x.dat")], total=1)
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "src/x.dat": new,
                         "out/x.csv": old_csv})
        self.assertConvertedNow("x.dat", new, new_csv)


class ReplacedBeforeTheMoveTest(DropFolderTestCase):
    """The new file takes the DAT name in the instant before the converted file
    is renamed into the archive: by then the converted file has left the DAT
    name for the run's own folder, so it is archived, and the
    new file stays at the DAT name for the next run."""

    def test_a_file_replaced_before_the_rename_into_the_archive_stays(self):
        old, old_csv = dat_with_rows(b"OLD", 3)
        new, new_csv = dat_with_rows(b"NEW", 4)
        self.box.write("src/x.dat", old)
        dat = self.box.path("src/x.dat")
        # Held as it enters the rename into the archive, after its look at the
        # file at its private name; the DAT name is taken then.
        hold = self.hold_or_skip("rename", path="/arc/x.dat")
        started = self.start_program(*self.folders(), hold=hold)
        held_at = hold.wait(started)
        # The move is from the run's own place in the source folder.
        self.assertTrue(held_at.startswith(self.box.path("src") + os.sep), held_at)
        self.assertNotEqual(held_at, dat, "moved into the archive from the DAT name")
        self.assertFalse(os.path.exists(dat), "the DAT name is not left before the move")
        self.box.write("src/.x.tmp", new)
        os.rename(self.box.path("src/.x.tmp"), dat)
        hold.release()
        run = started.finish()
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "src/x.dat": new,
                         "arc/x.dat": old, "out/x.csv": old_csv})
        self.assertConvertedNow("x.dat", new, new_csv)


class LinuxDropFolderTestCase(DropFolderTestCase):
    def setUp(self):
        if harness.is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("Linux links, pipes and devices")
        super().setUp()


class LinkAtCsvNameTest(LinuxDropFolderTestCase):
    """Whoever can write the folder leaves a link where a CSV file will be
    made: the run writes nothing through it."""

    def test_links_at_csv_names_are_refused(self):
        elsewhere = self.box.path("elsewhere")
        os.makedirs(elsewhere)
        self.box.write("elsewhere/target", b"precious")
        files = {name: dat_with_rows(name.encode(), 2) for name in ("a", "b", "c")}
        for name, (dat, _) in files.items():
            self.box.write("src/%s.dat" % name, dat)
        os.symlink(os.path.join(elsewhere, "target"), self.box.path("out/a.csv"))
        os.symlink(os.path.join(elsewhere, "missing"), self.box.path("out/b.csv"))
        run = self.run_program(*self.folders())
        self.assertStatus(run, 1)
        self.assertLog(run, ["error trying to create output file: open %s: is a symbolic link"
                             % self.box.arg("out/%s.csv" % name) for name in ("a", "b")], total=2)
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "elsewhere": DIR,
                         "elsewhere/target": b"precious",
                         "out/a.csv": Symlink(os.path.join(elsewhere, "target")),
                         "out/b.csv": Symlink(os.path.join(elsewhere, "missing")),
                         "src/a.dat": files["a"][0], "src/b.dat": files["b"][0],
                         "arc/c.dat": files["c"][0], "out/c.csv": files["c"][1]})


class NotAFileTest(LinuxDropFolderTestCase):
    """Pipes and devices at DAT or CSV names fail at once instead of holding
    the run (and every later one) for ever."""

    def test_pipes_and_devices_fail_at_once(self):
        pipes = self.box.path("pipes")
        os.makedirs(pipes)
        os.mkfifo(os.path.join(pipes, "fifo"))
        os.mkfifo(self.box.path("src/p.dat"))
        os.symlink(os.path.join(pipes, "fifo"), self.box.path("src/lp.dat"))
        os.symlink("/dev/zero", self.box.path("src/z.dat"))
        q_dat, _ = dat_with_rows(b"Q", 2)
        self.box.write("src/q.dat", q_dat)
        os.mkfifo(self.box.path("out/q.csv"))
        run = self.run_program(*self.folders())
        self.assertStatus(run, 1)
        self.assertLog(run, ["error trying to open input file: open %s: not a regular file"
                             % self.box.arg("src/" + name) for name in ("lp.dat", "p.dat", "z.dat")]
                       + ["error trying to create output file: open %s: not a regular file"
                          % self.box.arg("out/q.csv")], total=4)
        tree = self.box.snapshot()
        self.assertEqual(sorted(name for name in tree if name.startswith(("out/", "arc/"))),
                         ["out/q.csv"], "no CSV file for a refused DAT file, nothing archived")
        self.assertEqual(tree["src/q.dat"], q_dat)


if __name__ == "__main__":
    harness.run_tests(__name__, __doc__)
