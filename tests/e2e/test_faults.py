"""Faults of the system and hostile source folders, end to end, on Linux: a
file system that fills up, a read that fails in the middle of a file,
permission denied, an archive folder on another file system, entries that
change between the listing and their job, and a source folder full of things
that are no DAT files.

Whatever happens, every DAT file ends either converted (its CSV file
complete) and archived, or in the source folder with exactly one failure line
that names it and the cause; and the next run, once the fault is gone,
converts it."""

import ctypes
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

import harness
from harness import DIR, HEADER, Symlink, dat_with_rows, record, row

DT = b"2024-03-15T07:08:09-05:00"
NOBODY = 65534


class LinuxFaultTestCase(harness.ProgramTestCase):
    """The program built for Linux, with source, output and archive folders."""

    def setUp(self):
        if harness.is_windows_style() or not sys.platform.startswith("linux"):
            self.skipTest("Linux file systems, devices and privileges")
        super().setUp()

    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)

    def folders(self, output="out"):
        return ("-source", self.box.arg("src"), "-output", self.box.arg(output),
                "-archive", self.box.arg("arc"))

    def src(self, name):
        return self.box.arg("src/" + name)

    def assertEveryFileConverted(self, files, output="out"):
        """The whole tree: every DAT file archived and its CSV file complete."""
        tree = {"src": DIR, "out": DIR, "arc": DIR}
        for name, (dat, csv) in files.items():
            tree["arc/" + name] = dat
            tree["%s/%s.csv" % (output, name[:-4])] = csv
        self.assertTree(tree)


class DiskFullTest(LinuxFaultTestCase):
    """The output folder is a file system of 64 KiB that fills up while the
    jobs write, in the middle of rows or at the final flush, wherever the
    space ends."""

    def test_full_output_file_system_then_a_run_with_space(self):
        out = self.mount_tmpfs("out", "64k")
        files = {}
        for number in range(30):
            name = "R%02d.DAT" % number
            files[name] = dat_with_rows(b"SER%02d" % number, 60 + number)
            self.box.write("src/" + name, files[name][0])
        run = self.run_program(*self.folders())
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")

        tree = self.box.snapshot()
        failed = []
        for name, (dat, csv) in files.items():
            written = tree.get("out/%s.csv" % name[:-4])
            if "arc/" + name in tree:
                self.assertNotIn("src/" + name, tree)
                self.assertEqual(tree["arc/" + name], dat, name)
                self.assertEqual(written, csv, "%s was archived with an incomplete CSV file" % name)
            else:
                self.assertEqual(tree.get("src/" + name), dat, "%s was lost" % name)
                self.assertTrue(written is None or (csv.startswith(written) and written != csv),
                                "%s failed but its CSV file is no part of the right one" % name)
                failed.append(name)
        self.assertTrue(failed, "the file system never filled up")
        cause = "No space left on device"
        self.assertLog(run, ["error writing output file: write %s: %s"
                             % (harness.program_form(os.path.join(out, name[:-4] + ".csv")), cause)
                             for name in failed], total=len(failed))

        subprocess.run(["mount", "-o", "remount,size=8m", out], check=True)
        run = self.run_program(*self.folders())
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertEveryFileConverted(files)


    def test_file_system_fills_in_the_middle_of_a_write(self):
        # Quoted values of three-byte characters make the buffer hand over
        # pieces a few bytes short of 4 KiB, so the pieces do not line up with
        # the file system's pages, and the write that meets the end of the
        # space is taken only in part. The cause must still be reported.
        out = self.mount_tmpfs("out", "64k")
        dat = b"".join(record(serial=b"\xe2\x82\xac," * (20 + n % 7), value=b"%d" % n) + b"\n"
                       for n in range(2000))
        self.box.write("src/R1.DAT", dat)
        run = self.run_program(*self.folders())
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error writing output file: write %s: No space left on device"
                             % harness.program_form(os.path.join(out, "R1.csv"))], total=1)
        written = self.box.snapshot()["out/R1.csv"]
        self.assertTrue(written.startswith(HEADER) and len(written) < len(dat))
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "src/R1.DAT": dat,
                         "out/R1.csv": written})


class ReadFailureTest(LinuxFaultTestCase):
    """The DAT file's device fails the read after its bytes: the program's
    next read fails with an I/O error, in the middle of the file."""

    def deliver_then_fail(self, delivered):
        """Runs the program on src/R1.DAT, which holds the bytes, with the read
        after them failing."""
        dat = self.box.path("src/R1.DAT")
        self.box.write("src/R1.DAT", delivered)
        # The first read takes every byte of so small a file.
        launcher = self.strace_or_skip("-P", dat, "-e", "trace=read",
                                       "-e", "inject=read:error=EIO:when=%d"
                                       % (2 if delivered else 1))
        return self.run_program(*self.folders(), launcher=launcher)

    def test_read_failure_in_the_middle_of_a_file(self):
        records = [record(serial=b"S%d" % n) for n in range(3)]
        # Bytes delivered before the failure, and the rows made of them: the
        # bytes after the last LF are a last line, even when cut short.
        cases = [
            (b"HD|1\r\n" + records[0] + b"\r\n" + records[1] + b"\n", [b"S0", b"S1"]),
            (records[0] + b"\n" + records[1] + b"\n" + records[2][:-3],
             [b"S0", b"S1", (b"S2", b"152")]),
            (b"", []),
            # A cut-off record too short to convert: the failure of the file
            # is the cause reported, not the shape of the cut-off line.
            (records[0] + b"\n" + records[1][:20], [b"S0"]),
        ]
        for delivered, rows in cases:
            with self.subTest(delivered=delivered[-30:]):
                self.renew()
                run = self.deliver_then_fail(delivered)
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, ["error reading input file: read %s: Input/output error"
                                     % self.src("R1.DAT")], total=1)
                csv = HEADER + b"".join(
                    row(DT, *(made if isinstance(made, tuple) else (made,))) for made in rows)
                self.assertTree({"src": DIR, "out": DIR, "arc": DIR,
                                 "src/R1.DAT": delivered, "out/R1.csv": csv})


class AsNobodyTestCase(LinuxFaultTestCase):
    """Runs the program as the user nobody, for whom the modes of folders and
    files and the limits of a user count (root passes every such check), in a
    sandbox that nobody owns."""

    def setUp(self):
        super().setUp()
        setpriv = shutil.which("setpriv")
        if os.geteuid() != 0 or setpriv is None:
            self.skipTest("needs root and setpriv to run the program as nobody")
        self.launcher = [setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                         "--clear-groups", "--"]
        probe = harness.run_program(["-h"], "/", launcher=self.launcher)
        if probe.status != 2:
            self.skipTest("nobody cannot run the program where it was built: %r"
                          % probe.stderr[-300:])

    def give_to_nobody(self):
        os.chmod(self.box.root, 0o755)
        for folder, folders, names in os.walk(self.box.root):
            for name in [folder] + [os.path.join(folder, entry) for entry in folders + names]:
                os.chown(name, NOBODY, NOBODY)


class ThreadLimitTest(AsNobodyTestCase):
    """A user allowed only a few threads at once: the system refuses most of
    the jobs' threads, and those jobs run on the main thread instead."""

    def test_jobs_run_when_threads_are_refused(self):
        prlimit = self.tool_or_skip("prlimit", "to limit the threads of a user")
        files = {"T%02d.DAT" % number: dat_with_rows(b"T%02d" % number, 30)
                 for number in range(40)}
        self.write_dats(files)
        self.give_to_nobody()
        # The main thread, a sanitizer's own thread, and room for two jobs.
        limited = self.launcher + [prlimit, "--nproc=4:4", "--"]
        probe = harness.run_program(["-h"], "/", launcher=limited)
        if probe.status != 2:
            self.skipTest("nobody cannot run the program through prlimit where it was built: %r"
                          % probe.stderr[-300:])
        run = self.run_program(*self.folders(), launcher=limited)
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertEveryFileConverted(files)


class OpenFileLimitTest(LinuxFaultTestCase):
    """A process allowed few open files at once: every job holds up to four,
    so the jobs beyond what the limit holds wait for earlier ones to end
    instead of failing with "Too many open files". Files that the launcher
    left open take their places under the limit too."""

    # Executes the rest of its arguments with that many more descriptors open
    # (inherited, as a careless launcher leaves them).
    LEAVE_OPEN = ("import os, sys\n"
                  "for _ in range(int(sys.argv[1])):\n"
                  "    os.set_inheritable(os.open(os.devnull, os.O_RDONLY), True)\n"
                  "os.execv(sys.argv[2], sys.argv[2:])\n")

    def test_more_files_than_the_limit_holds_at_once(self):
        prlimit = self.tool_or_skip("prlimit", "to limit the open files of a process")
        for limit, left_open in ((100, 0), (100, 70), (1024, 500)):
            with self.subTest(limit=limit, left_open=left_open):
                self.renew()
                files = {"L%03d.DAT" % number: dat_with_rows(b"L%03d" % number, 200)
                         for number in range(300)}
                self.write_dats(files)
                launcher = [prlimit, "--nofile=%d:%d" % (limit, limit), "--",
                            sys.executable, "-c", self.LEAVE_OPEN, str(left_open)]
                run = self.run_program(*self.folders(), launcher=launcher)
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertEveryFileConverted(files)


class FileSizeLimitTest(LinuxFaultTestCase):
    """Started as a scheduler starts it, with the signal of the file-size
    limit at its default, a run whose CSV file reaches the limit gives that
    file's line and converts the others; it is not killed without a word."""

    def test_a_csv_file_beyond_the_file_size_limit_fails_alone(self):
        prlimit = self.tool_or_skip("prlimit", "to limit the size of files a process writes")
        big = dat_with_rows(b"BIG", 3000)
        small = {"S%d.DAT" % number: dat_with_rows(b"S%d" % number, 3) for number in range(3)}
        self.box.write("src/BIG.DAT", big[0])
        self.write_dats(small)
        limit = 64 * 1024
        self.assertGreater(len(big[1]), limit)
        run = self.run_program(*self.folders(), launcher=[prlimit, "--fsize=%d" % limit, "--"])
        self.assertStatus(run, 1)
        self.assertLog(run, ["error writing output file: write %s: File too large"
                             % self.box.arg("out/BIG.csv")], total=1)
        tree = self.box.snapshot()
        self.assertEqual(tree.get("src/BIG.DAT"), big[0])
        self.assertEqual(len(tree.get("out/BIG.csv", b"")), limit)
        for name, (dat, csv) in small.items():
            self.assertEqual(tree.get("arc/" + name), dat, name)
            self.assertEqual(tree.get("out/" + name[:-4] + ".csv"), csv, name)


class PermissionTest(AsNobodyTestCase):
    def prepare(self):
        super().prepare()
        self.files = {"R1.DAT": dat_with_rows(b"S1", 3), "R2.DAT": dat_with_rows(b"S2", 2)}
        for name, (dat, _) in self.files.items():
            self.box.write("src/" + name, dat)
        self.give_to_nobody()

    def run_as_nobody(self):
        return self.run_program(*self.folders(), launcher=self.launcher)

    def test_refused_folders_and_files(self):
        denied = "Permission denied"
        dat = {name: pair[0] for name, pair in self.files.items()}
        csv = {name: pair[1] for name, pair in self.files.items()}
        untouched = {"src": DIR, "out": DIR, "arc": DIR,
                     "src/R1.DAT": dat["R1.DAT"], "src/R2.DAT": dat["R2.DAT"]}
        converted_not_moved = dict(untouched, **{"out/R1.csv": csv["R1.DAT"],
                                                 "out/R2.csv": csv["R2.DAT"]})
        only_r2 = dict(untouched, **{"arc/R2.DAT": dat["R2.DAT"], "out/R2.csv": csv["R2.DAT"]})
        del only_r2["src/R2.DAT"]

        def open_failures(names):
            return ["error trying to open input file: open %s: %s" % (self.src(name), denied)
                    for name in names]

        def move_failures():
            return ["error moving input file to archive directory: rename %s %s: %s"
                    % (self.src(name), self.box.arg("arc/" + name), denied)
                    for name in ("R1.DAT", "R2.DAT")]

        def create_failures(names):
            return ["error trying to create output file: open %s: %s"
                    % (self.box.arg("out/" + name[:-4] + ".csv"), denied) for name in names]

        # What is refused (path: mode, files written first), the log lines
        # and the total (None for the fatal listing failure), what is left.
        def listing_failure():
            return ["open %s: %s" % (self.box.arg("src"), denied)]

        cases = [
            ("source folder unreadable", {"src": 0o000}, {},
             listing_failure, None, untouched),
            ("source folder not listable", {"src": 0o300}, {},
             listing_failure, None, untouched),
            ("source folder listable, its files out of reach", {"src": 0o600}, {},
             lambda: open_failures(["R1.DAT", "R2.DAT"]), 2, untouched),
            ("source folder read-only", {"src": 0o555}, {},
             move_failures, 2, converted_not_moved),
            ("output folder read-only", {"out": 0o555}, {},
             lambda: create_failures(["R1.DAT", "R2.DAT"]), 2, untouched),
            ("archive folder read-only", {"arc": 0o555}, {},
             move_failures, 2, converted_not_moved),
            ("one DAT file unreadable", {"src/R1.DAT": 0o000}, {},
             lambda: open_failures(["R1.DAT"]), 1, only_r2),
            ("existing CSV file read-only", {"out/R1.csv": 0o444}, {"out/R1.csv": b"older\r\n"},
             lambda: create_failures(["R1.DAT"]), 1,
             dict(only_r2, **{"out/R1.csv": b"older\r\n"})),
        ]
        for description, modes, written, lines, total, left in cases:
            with self.subTest(description):
                self.renew()
                for relative, data in written.items():
                    self.box.write(relative, data)
                    os.chown(self.box.path(relative), NOBODY, NOBODY)
                for relative, mode in modes.items():
                    os.chmod(self.box.path(relative), mode)
                run = self.run_as_nobody()
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, lines(), total=total)
                self.assertTree(left)

                # Once the permissions are back, the next run converts all.
                for relative in modes:
                    full = self.box.path(relative)
                    os.chmod(full, 0o755 if os.path.isdir(full) else 0o644)
                run = self.run_as_nobody()
                self.assertStatus(run, 0)
                self.assertStderr(run, b"")
                self.assertEveryFileConverted(self.files)

    def test_read_only_file_in_the_archive_is_replaced(self):
        self.box.write("arc/R1.DAT", b"an older DAT file\r\n")
        os.chmod(self.box.path("arc/R1.DAT"), 0o444)
        run = self.run_as_nobody()
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        self.assertEveryFileConverted(self.files)


class ArchiveOnAnotherFileSystemTest(LinuxFaultTestCase):
    """A move between file systems fails: never a copy, the DAT file stays."""

    def archive_elsewhere(self):
        here = os.stat(self.box.root).st_dev
        if os.path.isdir("/dev/shm") and os.stat("/dev/shm").st_dev != here:
            archive = tempfile.mkdtemp(prefix="fbf2csv-e2e-arc-", dir="/dev/shm")
            self.addCleanup(shutil.rmtree, archive, True)
            return archive
        return self.mount_tmpfs("arc", "1m")

    def test_every_move_fails_and_every_file_stays(self):
        archive = self.archive_elsewhere()
        self.assertNotEqual(os.stat(archive).st_dev, os.stat(self.box.path("src")).st_dev)
        files = {"R1.DAT": dat_with_rows(b"S1", 3), "R2.DAT": dat_with_rows(b"S2", 1)}
        self.write_dats(files)
        expected = {"src": DIR, "out": DIR, "arc": DIR}
        for name, (dat, csv) in files.items():
            expected["src/" + name] = dat
            expected["out/%s.csv" % name[:-4]] = csv
        for attempt in (1, 2):  # the next run fails the same way, and loses nothing
            with self.subTest(attempt=attempt):
                run = self.run_program("-source", self.box.arg("src"),
                                       "-output", self.box.arg("out"),
                                       "-archive", harness.program_form(archive))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, [
                    "error moving input file to archive directory: rename %s %s: %s"
                    % (self.src(name), harness.program_form(os.path.join(archive, name)),
                       "Invalid cross-device link") for name in files], total=2)
                self.assertTree(expected)
                self.assertEqual(os.listdir(archive), [])


class SourceFolderContentsTest(LinuxFaultTestCase):
    """Everything a source folder may hold besides plain DAT files."""

    def test_other_entries_links_and_unusual_names(self):
        elsewhere = self.box.path("elsewhere")
        self.box.write("elsewhere/real.dat", dat_with_rows(b"LINKED", 2)[0])
        passed_over = {"notes.txt": b"notes", "R1.dat.bak": b"backup", "README": b"readme",
                       "R1.csv.dat~": b"editor copy", "sub/inner.dat": b"not looked into",
                       "folder.dat/x": b"inside a folder named like a DAT file"}
        for relative, data in passed_over.items():
            self.box.write("src/" + relative, data)
        os.symlink(os.path.join(elsewhere, "real.dat"), self.box.path("src/link.dat"))
        os.symlink(elsewhere, self.box.path("src/folder-link.dat"))
        os.symlink(os.path.join(elsewhere, "missing.dat"), self.box.path("src/gone.dat"))
        os.symlink("loop.dat", self.box.path("src/loop.dat"))

        names = ["with space.dat", " leading blank.dat", "trailing blank .dat",
                 "Z\u00e4hler \u00fc.DAT", os.fsdecode(b"\xff\xfe not UTF-8.dat"),
                 "line\nbreak.dat", 'comma,quote".dat', "-dash.dat", "pipe|.dat",
                 "back\\slash.dat", "x" * 251 + ".dat", "R1.dat.dat"]
        converted = {}
        for number, name in enumerate(names):
            converted[name] = dat_with_rows(b"N%d" % number, 2)
            self.box.write("src/" + name, converted[name][0])

        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"))
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, [
            "error trying to open input file: open %s: is a directory" % self.src("folder.dat"),
            "error trying to open input file: open %s: is a directory"
            % self.src("folder-link.dat"),
            "error trying to open input file: open %s: No such file or directory"
            % self.src("gone.dat"),
            "error trying to open input file: open %s: Too many levels of symbolic links"
            % self.src("loop.dat"),
        ], total=4)

        expected = {"src": DIR, "out": DIR, "arc": DIR, "elsewhere": DIR, "src/sub": DIR,
                    "src/folder.dat": DIR, "elsewhere/real.dat": dat_with_rows(b"LINKED", 2)[0],
                    "src/folder-link.dat": Symlink(elsewhere),
                    "src/gone.dat": Symlink(os.path.join(elsewhere, "missing.dat")),
                    "src/loop.dat": Symlink("loop.dat"),
                    # The link itself is archived; what it points to stays.
                    "arc/link.dat": Symlink(os.path.join(elsewhere, "real.dat")),
                    "src/link.csv": dat_with_rows(b"LINKED", 2)[1]}
        expected.update({"src/" + relative: data for relative, data in passed_over.items()})
        for name, (dat, csv) in converted.items():
            expected["arc/" + name] = dat
            expected["src/" + name[:-4] + ".csv"] = csv
        self.assertTree(expected)


class _Inotify:
    """Tells when the program opens the source folder to list it."""

    IN_OPEN = 0x20

    def __init__(self, folder):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(folder),
                                                 self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def wait_for_open(self, process):
        """Waits until the folder is opened, or the process has ended."""
        while not select.select([self.fd], [], [], 0.01)[0]:
            if process.poll() is not None:
                return False
        return True

    def close(self):
        os.close(self.fd)


class EntriesChangeDuringTheRunTest(LinuxFaultTestCase):
    """DAT files deleted, or replaced by a folder, while the program lists
    the folder and starts its jobs. The moment each change meets its job
    differs from run to run; every outcome must keep the promise."""

    COUNT = 2000
    VICTIMS = 400  # the last names in listing order, whose jobs start last

    def test_deleted_and_replaced_entries(self):
        names = ["F%05d.dat" % number for number in range(self.COUNT)]
        files = {name: dat_with_rows(name[:6].encode(), 3) for name in names}
        self.write_dats(files)
        deleted = names[-self.VICTIMS // 2:]
        replaced = names[-self.VICTIMS:-self.VICTIMS // 2]
        try:
            watch = _Inotify(self.box.path("src"))
        except (OSError, AttributeError) as error:
            self.skipTest("no inotify to catch the start of the listing: %s" % error)
        self.addCleanup(watch.close)

        started = self.start_program(*self.folders())
        watch.wait_for_open(started.process)
        gone_before_us = set()
        for name in reversed(deleted + replaced):
            try:
                os.unlink(self.box.path("src/" + name))
            except FileNotFoundError:
                gone_before_us.add(name)  # already converted and archived
                continue
            if name in replaced:
                os.mkdir(self.box.path("src/" + name))
        run = started.finish()

        self.assertIn(run.status, (0, 1), run.describe())
        self.assertStdout(run, b"")
        tree = self.box.snapshot()
        texts = self.log_lines(run)
        if texts:
            self.assertEqual(texts[-1], harness.total_line(len(texts) - 1), run.describe())
            texts = texts[:-1]
        lines_by_name = {}
        for text in texts:
            for name in deleted + replaced:
                if self.src(name) + ":" in text or self.src(name) + " " in text:
                    lines_by_name.setdefault(name, []).append(text)
                    break
            else:
                self.fail("a failure line for no changed entry: %r" % text)

        outcomes = {}
        for name in names:
            dat, csv = files[name]
            written = tree.get("out/%s.csv" % name[:-4])
            lines = lines_by_name.get(name, [])
            self.assertLessEqual(len(lines), 1, lines)
            if name not in deleted + replaced or name in gone_before_us:
                # Untouched by the test, or archived before it came.
                self.assertEqual((tree.get("arc/" + name), written, lines), (dat, csv, []), name)
                self.assertNotIn("src/" + name, tree)
                outcome = "converted"
            elif written is None:
                # Gone before its job opened it: not listed, or refused at open.
                # (A replaced file is briefly neither file nor folder.)
                causes = ["No such file or directory"] + (["is a directory"] * (name in replaced))
                allowed = [[]] + [["error trying to open input file: open %s: %s"
                                   % (self.src(name), cause)] for cause in causes]
                self.assertIn(lines, allowed, name)
                outcome = "refused at open" if lines else "not listed"
            else:
                # Opened before the change: converted in full; the move then
                # found nothing at the path, or the folder that took its place.
                self.assertEqual(written, csv, "%s: an incomplete CSV file" % name)
                # The hand-over finds the name gone as it takes the file into
                # the run's folder ("changed while it was converted"), or the
                # move finds nothing at the path.
                move_failed = [["error moving input file to archive directory: rename %s %s: %s"
                                % (self.src(name), self.box.arg("arc/" + name), cause)]
                               for cause in ("No such file or directory",
                                             "changed while it was converted")]
                self.assertIn(lines, [[]] + move_failed, name)
                outcome = "converted, then changed"
                if tree.get("arc/" + name) is DIR:
                    # The move took the folder that stood at the path by then.
                    outcome = "converted, then the replacing folder archived"
            if name in replaced and name not in gone_before_us:
                # The folder that replaced the file is somewhere, once.
                self.assertEqual([tree.get(place + name) for place in ("src/", "arc/")].count(DIR),
                                 1, name)
            elif name in deleted and name not in gone_before_us:
                self.assertNotIn("src/" + name, tree)
                self.assertNotIn("arc/" + name, tree)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
        self.outcomes = outcomes  # for a person reading a failure in a debugger


if __name__ == "__main__":
    import unittest
    unittest.main()


class ClosedStandardStreamsTest(LinuxFaultTestCase):
    """Started with standard input, output or error closed, as some schedulers
    and daemon wrappers do: no file of a job may take such a stream's number,
    so no notice or log line ever lands in a CSV file. (A sanitizer's runtime
    opens the closed ones itself before the program starts: only a build
    without one can show the fault.)"""

    def run_with_closed(self, closed):
        """Runs the program with the given standard descriptors closed; the
        others are pipes (standard input /dev/null). Gives the status and the
        bytes of the open output streams."""
        def close_them():
            for descriptor in closed:
                os.close(descriptor)

        process = subprocess.Popen(
            harness.SETTINGS.program + list(self.folders()), cwd=self.box.root,
            env=dict(os.environ, TZ="UTC"), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=close_them)
        stdout, stderr = process.communicate(timeout=harness.DEFAULT_TIMEOUT)
        return process.returncode, stdout, stderr

    def test_every_combination_of_closed_streams(self):
        good = {"G%d.DAT" % number: dat_with_rows(b"G%d" % number, 40) for number in range(6)}
        invalid = record(timestamp=b"not a time", serial=b"BAD") + b"\r\n"
        short = b"RD|too|short\r\n"
        invalid_csv = re.compile(re.escape(HEADER) + rb",BAD,,\d{4}-\d\d-\d\dT"
                                 rb"\d\d:\d\d:\d\dZ,1\.0,152\.75,0,0,0,\r\n\Z")
        # A file alone in its run takes the lowest free numbers, so that a
        # closed stream's number is sure to go to one of its files.
        sets = {"invalid alone": ["INVALID.DAT"], "short alone": ["SHORT.DAT"],
                "all": ["INVALID.DAT", "SHORT.DAT"] + sorted(good)}
        for closed in ([0], [1], [2], [0, 1], [0, 2], [1, 2], [0, 1, 2]):
            for what, names in sets.items():
                with self.subTest(closed=closed, files=what):
                    self.renew()
                    for name, (dat, _) in good.items():
                        if name in names:
                            self.box.write("src/" + name, dat)
                    if "INVALID.DAT" in names:
                        self.box.write("src/INVALID.DAT", invalid)
                    if "SHORT.DAT" in names:
                        self.box.write("src/SHORT.DAT", short)
                    status, stdout, stderr = self.run_with_closed(closed)
                    self.assertEqual(status, 1)
                    notices = b"" if "INVALID.DAT" not in names or 1 in closed else (
                        harness.notice_invalid(b"not a time"))
                    self.assertEqual(stdout, notices)
                    if 2 not in closed:
                        lines = 1 + ("SHORT.DAT" in names)
                        failures = ("INVALID.DAT" in names) + ("SHORT.DAT" in names)
                        self.assertEqual(stderr.count(b"\n"), lines, stderr)
                        self.assertTrue(stderr.endswith(
                            b"total errors while processing: %d\n" % failures), stderr)
                    tree = self.box.snapshot()
                    for name, (dat, csv) in good.items():
                        if name in names:
                            self.assertEqual(tree.get("out/%s.csv" % name[:-4]), csv, name)
                            self.assertEqual(tree.get("arc/" + name), dat, name)
                    if "SHORT.DAT" in names:
                        self.assertEqual(tree["out/SHORT.csv"], HEADER)
                        self.assertEqual(tree["src/SHORT.DAT"], short)
                    if "INVALID.DAT" in names:
                        self.assertRegex(tree["out/INVALID.csv"], invalid_csv)
                        self.assertEqual(tree["arc/INVALID.DAT"], invalid)


class SyncBeforeMoveTest(LinuxFaultTestCase):
    """Every CSV file is forced to disk before it is closed and before its DAT
    file moves, so that a power cut never leaves an archived DAT file beside a
    CSV file that is empty or cut short on disk. The program's system calls are
    traced with strace."""

    CALL = re.compile(r"^(openat|fdatasync|fsync|close|rename|renameat2|sync_file_range)"
                      r"\((.*)\) += (-?\d+)")

    def traced_threads(self):
        """Runs the program over src/ under strace and gives, per thread, its
        calls as (call, arguments, result)."""
        strace = self.tool_or_skip("strace", "to trace the program's calls")
        probe = subprocess.run([strace, "-f", "-o", os.devnull, "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("strace cannot trace here: %r" % probe.stderr[-300:])
        self.box.mkdir("trace")
        # One trace file per thread (-ff), so that no call is split in two.
        run = self.run_program(*self.folders(), launcher=[
            strace, "-ff", "-qq", "-e",
            "trace=openat,fdatasync,fsync,close,rename,renameat2,sync_file_range",
            "-e", "signal=none", "-o", self.box.path("trace/t")])
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        threads = []
        for name in os.listdir(self.box.path("trace")):
            with open(self.box.path("trace/" + name)) as f:
                threads.append([match.groups() for match in map(self.CALL.match, f) if match])
        return threads

    def test_csv_synced_then_closed_then_dat_moved(self):
        files = {"R%d.DAT" % number: dat_with_rows(b"S%d" % number, 50 * number)
                 for number in range(1, 6)}
        self.write_dats(files)
        threads = self.traced_threads()
        for name in files:
            csv_open = '"%s"' % self.box.path("out/%s.csv" % name[:-4])
            with self.subTest(name=name):
                # The job's own thread: open the CSV file, sync it, close it,
                # then move the DAT file.
                opened = [(calls, index, result) for calls in threads
                          for index, (call, args, result) in enumerate(calls)
                          if call == "openat" and csv_open in args]
                self.assertEqual(len(opened), 1)
                calls, start, descriptor = opened[0]
                steps = []
                for call, args, result in calls[start + 1:]:
                    if call in ("fdatasync", "fsync", "close") and args == descriptor:
                        steps.append((call, result))
                    elif call in ("rename", "renameat2") and '"%s"' % self.src(name) in args:
                        steps.append((call, result))
                        break
                # The DAT file's first rename takes it to its private name
                # beside it, on its way to the archive.
                self.assertEqual(steps, [("fdatasync", "0"), ("close", "0"), ("renameat2", "0")])

    TIMED_CALL = re.compile(r"^(\d+\.\d+) (openat|fdatasync|fsync|close|rename|renameat2|mkdir"
                            r"|rmdir)\((.*)\) += (-?\d+)")

    def test_names_synced_before_each_move_and_before_the_exit_status(self):
        # Each job syncs the output folder after its CSV file and before its
        # DAT file moves; after the last move into the archive, the archive
        # and source folders are synced, then the run's emptied folder
        # removed, all before the process ends.
        files = {"R%d.DAT" % number: dat_with_rows(b"S%d" % number, 20) for number in range(1, 5)}
        self.write_dats(files)
        strace = self.tool_or_skip("strace", "to trace the program's calls")
        self.box.mkdir("trace")
        run = self.run_program(*self.folders(), launcher=[
            strace, "-ff", "-qq", "-ttt", "-e",
            "trace=openat,fdatasync,fsync,close,rename,renameat2,mkdir,rmdir",
            "-e", "signal=none", "-o", self.box.path("trace/t")])
        self.assertStatus(run, 0)
        self.assertStderr(run, b"")
        calls = []  # (time, thread, index, call, arguments, result)
        for thread in os.listdir(self.box.path("trace")):
            with open(self.box.path("trace/" + thread)) as f:
                matches = [match.groups() for match in map(self.TIMED_CALL.match, f) if match]
            calls += [(float(at), thread, index, call, args, result)
                      for index, (at, call, args, result) in enumerate(matches)]
        shutil.rmtree(self.box.path("trace"))
        self.assertEveryFileConverted(files)

        def folder_syncs(folder):
            """The fsync calls of descriptors last opened on the folder, as
            (time, thread, index)."""
            syncs, opened = [], {}
            for at, thread, index, call, args, result in sorted(calls, key=lambda c: c[1:3]):
                if call == "openat" and "O_DIRECTORY" in args:
                    opened[thread, result] = args.startswith('AT_FDCWD, "%s",' % folder)
                elif call == "fsync" and opened.get((thread, args)) and result == "0":
                    syncs.append((at, thread, index))
            return syncs

        output_syncs = folder_syncs(self.box.path("out"))
        for name in files:
            with self.subTest(name=name):
                csv = '"%s"' % self.box.path("out/%s.csv" % name[:-4])
                [(thread, descriptor)] = [(thread, result) for _, thread, _, call, args, result
                                          in calls if call == "openat" and csv in args]
                mine = sorted((index, call, args) for _, t, index, call, args, _ in calls
                              if t == thread)
                synced = next(index for index, call, args in mine
                              if call == "fdatasync" and args == descriptor)
                moved = next(index for index, call, args in mine if call in ("rename", "renameat2")
                             and args.startswith('AT_FDCWD, "%s"' % self.box.path("src/" + name)))
                self.assertTrue(any(t == thread and synced < index < moved
                                    for _, t, index in output_syncs),
                                "no sync of the output folder between the CSV file's sync and "
                                "the move of %s" % name)
        archive_moves = [at for at, _, _, call, args, _ in calls
                         if call == "rename" and '"%s/' % self.box.path("arc") in args]
        self.assertEqual(len(archive_moves), len(files))
        removed = [at for at, _, _, call, args, result in calls
                   if call == "rmdir" and result == "0"]
        self.assertEqual(len(removed), 1, "the run's folder was not removed once")
        for folder in ("arc", "src"):
            with self.subTest(folder=folder):
                syncs = [at for at, _, _ in folder_syncs(self.box.path(folder))]
                self.assertEqual(len(syncs), 1)
                self.assertGreater(syncs[0], max(archive_moves))
                # The run's folder goes once the names its files moved to
                # are on the disk.
                self.assertGreater(removed[0], syncs[0])

    def test_large_csv_handed_to_disk_while_written(self):
        # About 2.9 MiB of CSV: the writing of every whole MiB to disk is
        # started as the conversion goes on, in order and without gaps, so
        # that the sync before the move waits only for the last part.
        dat, csv = dat_with_rows(b"S1", 60000)
        self.box.write("src/R.DAT", dat)
        threads = self.traced_threads()
        self.assertEqual(self.box.snapshot()["out/R.csv"], csv)
        csv_open = '"%s"' % self.box.path("out/R.csv")
        [(calls, start, descriptor)] = [
            (calls, index, result) for calls in threads
            for index, (call, args, result) in enumerate(calls)
            if call == "openat" and csv_open in args]
        ranges = []
        for call, args, result in calls[start + 1:]:
            fields = [field.strip() for field in args.split(",")]
            if fields[0] != descriptor:
                continue
            if call == "fdatasync":
                break
            if call == "sync_file_range":
                self.assertEqual(result, "0")
                ranges.append((int(fields[1]), int(fields[2])))
        mib = 1 << 20
        self.assertEqual(ranges, [(step * mib, mib) for step in range(len(csv) // mib)])
