"""Cases that only the Windows program shows: drive letters and backslashes in
the derived paths, a default layout on drive F:, an archive folder on another
volume, paths longer than MAX_PATH, names beyond ASCII on the command line and
in the file system, output to a console as against a pipe, names that differ
only in letter case, two runs at once, and writes that the system takes only
some bytes of.

They run with --path-style windows. Cases that map drive letters need the Wine
prefix the program runs in (WINEPREFIX): Wine's drive letters are symbolic
links in its dosdevices folder, which each case adds and removes."""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

import harness
from harness import DIR, HEADER, record, row

DT = b"2024-03-15T07:08:09-05:00"  # record()'s timestamp at the default offset -5


def _dat(serial=b"K12-345"):
    return b"HD|FBF|1\r\n" + record(serial=serial) + b"\r\n"


def _csv(serial=b"K12-345"):
    return HEADER + row(DT, serial=serial)


class WindowsTestCase(harness.ProgramTestCase):
    def setUp(self):
        if not harness.is_windows_style():
            self.skipTest("a case of the Windows program")
        super().setUp()

    def assertQuietSuccess(self, run):
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")


class DriveLetterTestCase(WindowsTestCase):
    """Drive letters mapped onto folders for the length of one test."""

    def setUp(self):
        prefix = os.environ.get("WINEPREFIX")
        if sys.platform == "win32" or not prefix:
            self.skipTest("maps drive letters in a Wine prefix, named by WINEPREFIX")
        self.dosdevices = os.path.join(prefix, "dosdevices")
        super().setUp()

    def map_drive(self, letter, folder):
        link = os.path.join(self.dosdevices, letter.lower() + ":")
        if os.path.lexists(link):
            os.unlink(link)
        os.symlink(folder, link)
        self.addCleanup(os.unlink, link)


class DriveTest(DriveLetterTestCase):
    def test_default_folders_on_drive_f(self):
        # No arguments: source F:\Users\TARVIK\AMR, archive its sub-folder
        # PPSource, output the source folder, offset -5. The archive folder is
        # listed with the DAT files and passed over.
        self.box.write("f/Users/TARVIK/AMR/R1.DAT", _dat(b"S1"))
        self.box.write("f/Users/TARVIK/AMR/r2.dat", _dat(b"S2"))
        self.box.mkdir("f/Users/TARVIK/AMR/PPSource")
        self.map_drive("F", self.box.path("f"))
        self.assertQuietSuccess(self.run_program())
        amr = "f/Users/TARVIK/AMR"
        self.assertTree({"f": DIR, "f/Users": DIR, "f/Users/TARVIK": DIR, amr: DIR,
                         amr + "/PPSource": DIR,
                         amr + "/PPSource/R1.DAT": _dat(b"S1"),
                         amr + "/PPSource/r2.dat": _dat(b"S2"),
                         amr + "/R1.csv": _csv(b"S1"), amr + "/r2.csv": _csv(b"S2")})

    def test_default_source_folder_missing(self):
        self.box.mkdir("f")
        self.map_drive("F", self.box.path("f"))
        run = self.run_program()
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["open F:\\Users\\TARVIK\\AMR: %s"
                             % harness.system_message("list_missing_folder")])
        self.assertTree({"f": DIR})

    def test_archive_folder_on_another_volume(self):
        # The move is a rename that may replace, never a copy: a folder on
        # another file system makes it fail, and the DAT file stays.
        other = "/dev/shm"
        if not os.path.isdir(other) or os.stat(other).st_dev == os.stat(self.box.root).st_dev:
            self.skipTest("needs %s on another file system than the sandbox" % other)
        volume = tempfile.mkdtemp(prefix="fbf2csv-e2e-volume-", dir=other)
        self.addCleanup(shutil.rmtree, volume, True)
        self.map_drive("Y", volume)
        self.box.write("src/R1.DAT", _dat())
        run = self.run_program("-source", self.box.arg("src"), "-archive", "Y:\\")
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error moving input file to archive directory: rename %s Y:\\R1.DAT: %s"
                             % (self.box.arg("src\\R1.DAT"),
                                harness.system_message("move_to_other_volume"))], total=1)
        self.assertTree({"src": DIR, "src/R1.DAT": _dat(), "src/R1.csv": _csv()})
        self.assertEqual(os.listdir(volume), [])

    def test_bare_drive_folders_join_without_a_separator(self):
        # D: alone is the current folder of that drive: the output path is
        # Y:R1.csv, the archive path Y:missing\R1.DAT.
        self.box.mkdir("y")
        self.map_drive("Y", self.box.path("y"))
        self.box.write("src/R1.DAT", _dat())
        run = self.run_program("-source", self.box.arg("src"), "-output", "Y:",
                               "-archive", "Y:missing")
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error moving input file to archive directory: "
                             "rename %s Y:missing\\R1.DAT: %s"
                             % (self.box.arg("src\\R1.DAT"),
                                harness.system_message("move_into_missing_folder"))], total=1)
        self.assertTree({"src": DIR, "y": DIR, "src/R1.DAT": _dat(), "y/R1.csv": _csv()})


class PathFormTest(WindowsTestCase):
    def test_slashes_in_settings_become_backslashes_in_derived_paths(self):
        self.box.write("src/R1.DAT", _dat())
        source = self.box.arg("src").replace("\\", "/")
        archive = self.box.arg("nosuch").replace("\\", "/") + "//"
        run = self.run_program("-source", source, "-archive", archive)
        self.assertStatus(run, 1)
        self.assertLog(run, ["error moving input file to archive directory: rename %s %s: %s"
                             % (self.box.arg("src\\R1.DAT"), self.box.arg("nosuch\\R1.DAT"),
                                harness.system_message("move_into_missing_folder"))], total=1)
        self.assertTree({"src": DIR, "src/R1.DAT": _dat(), "src/R1.csv": _csv()})

    def test_listing_failure_shows_the_setting_with_its_slashes(self):
        source = self.box.arg("nosuch").replace("\\", "/") + "/"
        run = self.run_program("-source", source, "-archive", self.box.arg("arc"))
        self.assertStatus(run, 1)
        self.assertLog(run, ["open %s: %s" % (source,
                                              harness.system_message("list_missing_folder"))])
        self.assertTree({})

    def test_folders_with_blanks_and_a_trailing_backslash(self):
        # Each argument reaches the program through the Windows command line,
        # quoted and split again: blanks, and a trailing backslash right
        # before the closing quote, must come through unchanged.
        self.box.write("in put/R1.DAT", _dat())
        self.box.mkdir("out  1")
        self.box.mkdir("arc")
        run = self.run_program("-source", self.box.arg("in put") + "\\",
                               "-output=" + self.box.arg("out  1") + "\\\\",
                               "-archive", self.box.arg("arc") + "\\")
        self.assertQuietSuccess(run)
        self.assertTree({"in put": DIR, "out  1": DIR, "arc": DIR,
                         "arc/R1.DAT": _dat(), "out  1/R1.csv": _csv()})

    def test_folders_ending_in_full_stops_are_the_folders_without_them(self):
        # The system's name rules drop a folder name's trailing dots; the
        # program's own full form of a path must drop them too, for a folder
        # relative to the current one and for a full one.
        self.box.write("in/R1.DAT", _dat())
        self.box.mkdir("arc")
        run = self.run_program("-source", "in.", "-archive", self.box.arg("arc") + ".")
        self.assertQuietSuccess(run)
        self.assertTree({"in": DIR, "arc": DIR, "arc/R1.DAT": _dat(), "in/R1.csv": _csv()})

    def test_paths_longer_than_max_path(self):
        # Windows needs the extended-length form for these; Wine takes long
        # paths in any form, so there the case shows only that the form works.
        deep = "/".join(["level %02d %s" % (n, "x" * 40) for n in range(6)])
        self.box.write(deep + "/src/R1.DAT", _dat())
        self.box.mkdir(deep + "/arc")
        source = self.box.arg(deep + "/src")
        self.assertGreater(len(source + "\\R1.DAT"), 260)
        self.assertQuietSuccess(self.run_program("-source", source,
                                                 "-archive", self.box.arg(deep + "/arc")))
        tree = self.box.snapshot()
        self.assertEqual(tree[deep + "/arc/R1.DAT"], _dat())
        self.assertEqual(tree[deep + "/src/R1.csv"], _csv())
        self.assertNotIn(deep + "/src/R1.DAT", tree)

        # A failure shows the long path as it was joined.
        self.box.write(deep + "/src/R2.DAT", _dat())
        run = self.run_program("-source", source, "-archive", self.box.arg(deep + "/none"))
        self.assertStatus(run, 1)
        self.assertLog(run, ["error moving input file to archive directory: rename %s %s: %s"
                             % (source + "\\R2.DAT", self.box.arg(deep + "/none/R2.DAT"),
                                harness.system_message("move_into_missing_folder"))], total=1)

    def test_names_beyond_ascii(self):
        # Folder and file names go through UTF-16 on the command line, in the
        # listing and in every file call; messages carry them as UTF-8.
        source = "Z\u00e4hlerst\u00e4nde \u20ac"
        archive = "Archiv \u65e5\u672c"
        names = ["Stra\u00dfe \u65e5\u672c.DAT", "\U0001f600.dat"]
        for number, name in enumerate(names):
            self.box.write(source + "/" + name, _dat(b"S%d" % number))
        self.box.mkdir(archive)
        self.assertQuietSuccess(self.run_program("-source", self.box.arg(source),
                                                 "-archive", self.box.arg(archive)))
        self.assertTree({source: DIR, archive: DIR,
                         archive + "/" + names[0]: _dat(b"S0"),
                         archive + "/" + names[1]: _dat(b"S1"),
                         source + "/Stra\u00dfe \u65e5\u672c.csv": _csv(b"S0"),
                         source + "/\U0001f600.csv": _csv(b"S1")})

        self.box.write(source + "/R1.DAT", _dat())
        output = "Ausgabe \u00fc"
        run = self.run_program("-source", self.box.arg(source), "-archive", self.box.arg(archive),
                               "-output", self.box.arg(output))
        self.assertStatus(run, 1)
        self.assertLog(run, ["error trying to create output file: open %s: %s"
                             % (self.box.arg(output + "/R1.csv"),
                                harness.system_message("create_in_missing_folder"))], total=1)


_TERMINAL_CONTROL = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\r")


class StreamTest(WindowsTestCase):
    """A console shows the characters of the UTF-8 text; a pipe gets the
    bytes unchanged. The console's own code page (437 under Wine) would garble
    UTF-8 bytes written to it as they are."""

    TIMESTAMP = "Z\u00e4hler \u65e5\u672c".encode()

    def prepare(self):
        self.box.write("src/R1.DAT", record(timestamp=self.TIMESTAMP) + b"\n")
        self.box.mkdir("arc")

    def args(self):
        return ["-source", self.box.arg("src"), "-archive", self.box.arg("arc")]

    def test_redirected_output_keeps_the_bytes(self):
        run = self.run_program(*self.args())
        self.assertStatus(run, 1)
        self.assertStdout(run, harness.notice_invalid(self.TIMESTAMP))
        self.assertLog(run, [], total=1)

    def test_console_shows_the_characters(self):
        if sys.platform == "win32":
            self.skipTest("a terminal is a Unix device")
        master, slave = pty.openpty()
        # A wide terminal, so that no line is wrapped.
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 500, 0, 0))
        env = dict(os.environ, TZ="UTC")
        started = time.time()
        program = subprocess.Popen(harness.SETTINGS.program + self.args(), cwd=self.box.root,
                                   env=env, stdin=slave, stdout=slave, stderr=slave)
        os.close(slave)
        shown = b""
        deadline = started + harness.DEFAULT_TIMEOUT
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                if program.poll() is not None:
                    break
                continue
            try:
                piece = os.read(master, 65536)
            except OSError:  # the terminal's other side is closed
                break
            if not piece:
                break
            shown += piece
        os.close(master)
        status = program.wait(timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(status, 1)
        lines = [line for line in _TERMINAL_CONTROL.sub(b"", shown).split(b"\n") if line]
        self.assertEqual(len(lines), 2, shown)
        self.assertEqual(lines[0] + b"\n", harness.notice_invalid(self.TIMESTAMP), shown)
        self.assertRegex(lines[1], rb"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d total errors while "
                                   rb"processing: 1$")
        tree = self.box.snapshot()
        self.assertEqual(tree["arc/R1.DAT"], record(timestamp=self.TIMESTAMP) + b"\n")


class NamesDifferingInCaseTest(WindowsTestCase):
    """DAT names that differ only in letter case make CSV names that Windows
    takes for one file. The first name in byte order is converted; the other
    gives way with one failure line. A later run never writes the first one's
    CSV file by the other name, nor replaces the first one's archived file by
    it: a name in another letter case is not the file's own.

    Wine shows the program a Linux folder as it is, so one folder can hold
    both names; every other lookup of a name, as on Windows, takes either of
    them for the other."""

    def setUp(self):
        if sys.platform == "win32":
            self.skipTest("two names in one folder that Windows takes for one")
        super().setUp()

    def test_the_first_in_byte_order_converts_and_the_other_waits(self):
        pairs = [("x.dat", "X.DAT"), ("\u00c9.DAT", "\u00e9.dat")]  # É (C3 89), é (C3 A9)
        for names in pairs:
            for output in ("src", "out"):
                with self.subTest(names=names, output=output):
                    self.renew()
                    self.check_two_runs(names, output)

    def check_two_runs(self, names, output):
        folders = ("src", "arc", output)
        for folder in folders:
            self.box.mkdir(folder)
        first, other = sorted(names, key=lambda name: name.encode())
        dats = {name: _dat(b"S-" + name.encode()) for name in names}
        for name, data in dats.items():
            self.box.write("src/" + name, data)
        args = ("-source", self.box.arg("src"), "-output", self.box.arg(output),
                "-archive", self.box.arg("arc"))

        run = self.run_program(*args)
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error trying to create output file: open %s: also the output file "
                             "of %s in this run" % (self.box.arg(output + "/" + other[:-4] + ".csv"),
                                                    self.box.arg("src/" + first))], total=1)
        expected = {folder: DIR for folder in folders}
        expected.update({"src/" + other: dats[other], "arc/" + first: dats[first],
                         output + "/" + first[:-4] + ".csv": _csv(b"S-" + first.encode())})
        self.assertTree(expected)

        # The next run finds the first one's CSV file by the other CSV name,
        # in another letter case: not the file's own name, so it is neither
        # emptied nor written, and the other DAT file stays.
        other_csv = self.box.arg(output + "/" + other[:-4] + ".csv")
        run = self.run_program(*args)
        self.assertStatus(run, 1)
        self.assertLog(run, ["error trying to create output file: open %s: leads to a file of "
                             "another name" % other_csv], total=1)
        self.assertTree(expected)

        # Once the importer has taken that CSV file, the other one is written
        # under its own name; the archived file of the first is not replaced
        # by a name in another letter case either, and the other DAT file
        # goes back to its name.
        os.remove(self.box.path(output + "/" + first[:-4] + ".csv"))
        run = self.run_program(*args)
        self.assertStatus(run, 1)
        self.assertLog(run, ["error moving input file to archive directory: rename %s %s: leads "
                             "to a file of another name" % (self.box.arg("src/" + other),
                                                            self.box.arg("arc/" + other))],
                       total=1)
        del expected[output + "/" + first[:-4] + ".csv"]
        expected[output + "/" + other[:-4] + ".csv"] = _csv(b"S-" + other.encode())
        self.assertTree(expected)


class DeviceNameTest(WindowsTestCase):
    """Names that the system's name rules take for devices (AUX, CON, NUL,
    COM1, LPT1, PRN, with any extension and in any letter case) reach a
    Windows folder from exporters on other systems. Each is a file there like
    any other, converted and archived; opened as a device, it would hang the
    run (AUX, COM1), swallow the CSV (NUL) or fail to open (CON). A hang fails
    the case at the time limit."""

    NAMES = ["aux.DAT", "CON.dat", "nul.dat", "COM1.dat", "lpt1.DAT", "prn.dat"]
    TIME_LIMIT = harness.DEFAULT_TIMEOUT

    def run_within_limit(self, *args):
        try:
            return self.run_program(*args, timeout=self.TIME_LIMIT)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end within %d seconds" % self.TIME_LIMIT)

    def test_device_names_are_converted_and_archived(self):
        # The folders absolute, and relative to the current folder, where
        # the path is made full by the program itself.
        for absolute in (True, False):
            with self.subTest(absolute=absolute):
                self.renew()
                source, archive = ((self.box.arg("src"), self.box.arg("arc")) if absolute
                                   else ("src", "arc"))
                self.box.mkdir("arc")
                expected = {"src": DIR, "arc": DIR}
                for number, name in enumerate(self.NAMES):
                    serial = b"S%d" % number
                    self.box.write("src/" + name, _dat(serial))
                    expected["arc/" + name] = _dat(serial)
                    expected["src/" + name[:-4] + ".csv"] = _csv(serial)
                args = ("-source", source, "-archive", archive)
                self.assertQuietSuccess(self.run_within_limit(*args))
                self.assertTree(expected)
                # Nothing was left behind for the next run to trip over.
                self.assertQuietSuccess(self.run_within_limit(*args))
                self.assertTree(expected)


class LinkAtCsvNameTest(WindowsTestCase):
    """A symbolic link at a CSV name is never written through. Wine shows a
    Linux link to a folder as a reparse point, which the program refuses; a
    Linux link to a file Wine follows without saying so, and the program
    refuses it by where the file it opened is; a link to nothing is never
    created through."""

    def setUp(self):
        if sys.platform == "win32":
            self.skipTest("a Linux link under Wine")
        super().setUp()

    def test_link_to_a_folder_at_a_csv_name(self):
        self.box.mkdir("arc")
        self.box.mkdir("elsewhere")
        self.box.write("src/R1.DAT", _dat(b"S1"))
        self.box.write("src/R2.DAT", _dat(b"S2"))
        os.symlink("../elsewhere", self.box.path("src/R1.csv"))
        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"))
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error trying to create output file: open %s: is a symbolic link"
                             % self.box.arg("src/R1.csv")], total=1)
        self.assertTree({"src": DIR, "arc": DIR, "elsewhere": DIR,
                         "src/R1.DAT": _dat(b"S1"), "src/R1.csv": harness.Symlink("../elsewhere"),
                         "arc/R2.DAT": _dat(b"S2"), "src/R2.csv": _csv(b"S2")})

    def test_link_to_a_file_and_a_dangling_link_at_csv_names(self):
        self.box.mkdir("arc")
        self.box.write("victim/v.txt", b"not to be touched\n")
        self.box.write("src/R1.DAT", _dat(b"S1"))
        self.box.write("src/R2.DAT", _dat(b"S2"))
        os.symlink("../victim/v.txt", self.box.path("src/R1.csv"))
        os.symlink("../victim/new.txt", self.box.path("src/R2.csv"))
        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"))
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error trying to create output file: open %s: is a symbolic link"
                             % self.box.arg("src/" + name) for name in ("R1.csv", "R2.csv")],
                       total=2)
        self.assertTree({"src": DIR, "arc": DIR, "victim": DIR,
                         "victim/v.txt": b"not to be touched\n",
                         "src/R1.DAT": _dat(b"S1"), "src/R2.DAT": _dat(b"S2"),
                         "src/R1.csv": harness.Symlink("../victim/v.txt"),
                         "src/R2.csv": harness.Symlink("../victim/new.txt")})


class ShortNameTest(WindowsTestCase):
    """A DAT file whose name is the short (8.3) name of another file, as Wine
    makes them: NORT~HZQ.csv for NORTH_20240315.csv, NORT~CD5.DAT for
    NORTH_20240315.DAT. Its CSV name reaches the earlier CSV file that waits
    for the importer, and its archive name the earlier archived file: neither
    is emptied or replaced, and the DAT file waits for a later run."""

    def setUp(self):
        if sys.platform == "win32":
            self.skipTest("short names as Wine makes them")
        super().setUp()

    def test_a_short_name_reaches_neither_the_csv_file_nor_the_archived_file(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        args = ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                "-archive", self.box.arg("arc"))
        first = _dat(b"FIRST")
        self.box.write("src/NORTH_20240315.DAT", first)
        self.assertQuietSuccess(self.run_program(*args))
        expected = {"src": DIR, "out": DIR, "arc": DIR, "arc/NORTH_20240315.DAT": first,
                    "out/NORTH_20240315.csv": _csv(b"FIRST")}
        self.assertTree(expected)

        # The CSV name reaches the CSV file of the first, not yet imported.
        self.box.write("src/NORT~HZQ.DAT", _dat(b"SECOND"))
        run = self.run_program(*args)
        self.assertStatus(run, 1)
        self.assertLog(run, ["error trying to create output file: open %s: leads to a file of "
                             "another name" % self.box.arg("out/NORT~HZQ.csv")], total=1)
        self.assertTree(dict(expected, **{"src/NORT~HZQ.DAT": _dat(b"SECOND")}))
        os.remove(self.box.path("src/NORT~HZQ.DAT"))

        # The archive name reaches the archived first file.
        self.box.write("src/NORT~CD5.DAT", _dat(b"THIRD"))
        run = self.run_program(*args)
        self.assertStatus(run, 1)
        self.assertLog(run, ["error moving input file to archive directory: rename %s %s: leads "
                             "to a file of another name" % (self.box.arg("src/NORT~CD5.DAT"),
                                                            self.box.arg("arc/NORT~CD5.DAT"))],
                       total=1)
        self.assertTree(dict(expected, **{"src/NORT~CD5.DAT": _dat(b"THIRD"),
                                          "out/NORT~CD5.csv": _csv(b"THIRD")}))


# The system's text for error code 2, "file not found".
_FILE_NOT_FOUND = ("The system cannot find the file specified." if sys.platform == "win32"
                   else "File not found.")


class OverlappingRunsTest(WindowsTestCase):
    """Two runs over the same folders started one after the other, the second
    a moment later each time. The lock keeps each run off the DAT files the
    other is converting: every DAT file is converted and archived exactly
    once, and a run can only fail to open a file that the other moved away
    between its listing and its job. A Windows run cannot be held at a step
    here, so nothing makes the two overlap: on a busy machine the first may
    end before the second starts, and the verdict holds for every outcome
    (the Linux runs' test holds the first until the second is under way)."""

    COUNT = 100

    def prepare(self):
        for folder in ("src", "out", "arc"):
            self.box.mkdir(folder)
        self.files = self.write_numbered_dats(self.COUNT)

    def test_two_runs_at_the_same_time(self):
        for stagger_ms in (0, 30, 150):
            with self.subTest(stagger_ms=stagger_ms):
                self.renew()
                self.check_overlap(stagger_ms)

    def check_overlap(self, stagger_ms):
        args = ("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                "-archive", self.box.arg("arc"))
        first = self.start_program(*args)
        time.sleep(stagger_ms / 1000)
        second = self.start_program(*args)
        runs = [first.finish(), second.finish()]

        tree = {"src": DIR, "out": DIR, "arc": DIR}
        for name, (dat, csv) in self.files.items():
            tree["arc/" + name] = dat
            tree["out/" + name[:-4] + ".csv"] = csv
        self.assertTree(tree)

        not_found = re.compile("error trying to open input file: open %s\\\\D\\d{4}\\.DAT: %s"
                               % (re.escape(self.box.arg("src")), re.escape(_FILE_NOT_FOUND)))
        for run in runs:
            self.assertStdout(run, b"")
            texts = self.log_lines(run)
            if not texts:
                self.assertStatus(run, 0)
                continue
            self.assertStatus(run, 1)
            self.assertEqual(texts[-1], harness.total_line(len(texts) - 1), run.describe())
            for text in texts[:-1]:
                match = not_found.fullmatch(text)
                self.assertIsNotNone(match, "not a failure line of an overlap: %r\n%s"
                                     % (text, run.describe()))


class WineDiskFullTest(WindowsTestCase):
    """The output folder is a Linux file system of 64 KiB that fills up in
    the middle of a write. Wine then tells the program that the write took
    only some of the bytes, without a cause; the program must write the rest
    and so come to the failure and its cause."""

    def setUp(self):
        if sys.platform == "win32":
            self.skipTest("a small Linux file system under Wine")
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        super().setUp()

    def test_file_system_fills_in_the_middle_of_a_write(self):
        # Quoted values of three-byte characters make the buffer hand over
        # pieces a few bytes short of 4 KiB, so the pieces do not line up with
        # the file system's pages, and the write that meets the end of the
        # space is taken only in part.
        self.mount_tmpfs("out", "64k")
        self.box.mkdir("arc")
        dat = b"".join(record(serial=b"\xe2\x82\xac," * (20 + n % 7), value=b"%d" % n) + b"\n"
                       for n in range(2000))
        self.box.write("src/R1.DAT", dat)
        run = self.run_program("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                               "-archive", self.box.arg("arc"))
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error writing output file: write %s: %s"
                             % (self.box.arg("out/R1.csv"), harness.system_message("disk_full"))],
                       total=1)
        written = self.box.snapshot()["out/R1.csv"]
        self.assertTrue(written.startswith(HEADER) and len(written) < len(dat))
        self.assertTree({"src": DIR, "out": DIR, "arc": DIR, "src/R1.DAT": dat,
                         "out/R1.csv": written})

