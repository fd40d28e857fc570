"""The batch run: which entries become jobs, where their files go, the fatal
listing failure, and the run's total."""

import os

import harness
from harness import DIR, HEADER, record, row


def _dat(serial):
    return record(serial=serial) + b"\r\n"


def _csv(serial, designator=b"-05:00"):
    return HEADER + row(b"2024-03-15T07:08:09" + designator, serial=serial)


class SelectionTest(harness.ProgramTestCase):
    def prepare(self):
        self.box.mkdir("src")
        self.box.mkdir("arc")

    def run_batch(self, *extra):
        return self.run_program("-source", self.box.arg("src"),
                                "-archive", self.box.arg("arc"), *extra)

    def assertQuietSuccess(self, run):
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")

    def test_empty_source_folder(self):
        run = self.run_batch()
        self.assertQuietSuccess(run)
        self.assertTree({"src": DIR, "arc": DIR})

    def test_entries_without_dat_extension_are_passed_over(self):
        names = ["a.dat.bak", "a.csv", "notes.txt", "adat", "dat", "a.da", "a.datx",
                 "a.dat_", "a.d.at", "sub/x.dat"]
        for name in names:
            self.box.write("src/" + name, b"unchanged " + name.encode())
        self.box.mkdir("src/folder.d")
        before = self.box.snapshot()
        self.assertQuietSuccess(self.run_batch())
        self.assertTree(before)

    def test_dat_extension_in_any_case_is_selected(self):
        # Each entry, and the name of the CSV file made from it.
        cases = [("A.DAT", "A.csv"), ("b.Dat", "b.csv"), ("c.dat", "c.csv"),
                 ("d.dAt", "d.csv"), ("a.tar.dat", "a.tar.csv"), (".dat", ".csv"),
                 ("..dat", "..csv"), ("Z\u00e4hler.DAT", "Z\u00e4hler.csv"),
                 ("with blank.dat", "with blank.csv")]
        expected = {"src": DIR, "arc": DIR, "src/a.dat.bak": b"stays"}
        self.box.write("src/a.dat.bak", b"stays")
        for number, (name, csv_name) in enumerate(cases):
            serial = b"S%d" % number
            self.box.write("src/" + name, _dat(serial))
            expected["arc/" + name] = _dat(serial)
            expected["src/" + csv_name] = _csv(serial)
        self.assertQuietSuccess(self.run_batch())
        self.assertTree(expected)

    def test_output_folder_receives_the_csv_files(self):
        self.box.mkdir("out")
        self.box.write("src/R1.DAT", _dat(b"S1"))
        self.box.write("src/R2.dat", _dat(b"S2"))
        self.assertQuietSuccess(self.run_batch("-output", self.box.arg("out")))
        self.assertTree({"src": DIR, "arc": DIR, "out": DIR,
                         "arc/R1.DAT": _dat(b"S1"), "arc/R2.dat": _dat(b"S2"),
                         "out/R1.csv": _csv(b"S1"), "out/R2.csv": _csv(b"S2")})

    def test_timezone_reaches_every_job(self):
        for name in ("R1.DAT", "R2.DAT", "R3.DAT"):
            self.box.write("src/" + name, _dat(name.encode()))
        self.assertQuietSuccess(self.run_batch("-timezone", "9"))
        expected = {"src": DIR, "arc": DIR}
        for name in ("R1.DAT", "R2.DAT", "R3.DAT"):
            expected["arc/" + name] = _dat(name.encode())
            expected["src/" + name[:2] + ".csv"] = _csv(name.encode(), b"+09:00")
        self.assertTree(expected)

    def test_many_files_in_one_run(self):
        expected = {"src": DIR, "arc": DIR}
        for number in range(200):
            name = "M%03d.dat" % number
            serial = b"SER%03d" % number
            data = b"HD|%d\n" % number + _dat(serial) + record(serial=serial + b"B") + b"\n"
            self.box.write("src/" + name, data)
            expected["arc/" + name] = data
            expected["src/M%03d.csv" % number] = (
                _csv(serial) + row(b"2024-03-15T07:08:09-05:00", serial=serial + b"B"))
        self.assertQuietSuccess(self.run_batch())
        self.assertTree(expected)

    def test_empty_archive_setting_moves_into_the_working_folder(self):
        self.box.write("src/R1.DAT", _dat(b"S1"))
        run = self.run_program("-source", self.box.arg("src"), "-archive=")
        self.assertQuietSuccess(run)
        self.assertTree({"src": DIR, "arc": DIR, "R1.DAT": _dat(b"S1"),
                         "src/R1.csv": _csv(b"S1")})

    def test_relative_folders_are_taken_from_the_working_folder(self):
        self.box.mkdir("out")
        self.box.write("src/R1.DAT", _dat(b"S1"))
        run = self.run_program("-source=src", "-output=out", "-archive=arc")
        self.assertQuietSuccess(run)
        self.assertTree({"src": DIR, "arc": DIR, "out": DIR,
                         "arc/R1.DAT": _dat(b"S1"), "out/R1.csv": _csv(b"S1")})

    def test_default_folders(self):
        if harness.is_windows_style():
            self.skipTest("the default folders lie on drive F:, which the test cannot provide")
        # On POSIX a backslash is an ordinary character, so the default folders
        # are two entries of the working folder with these names.
        source = "F:\\Users\\TARVIK\\AMR"
        archive = "F:\\Users\\TARVIK\\AMR\\PPSource"
        self.box.write(source + "/R1.DAT", _dat(b"S1"))
        self.box.mkdir(archive)
        self.assertQuietSuccess(self.run_program())
        self.assertTree({"src": DIR, "arc": DIR, source: DIR, archive: DIR,
                         archive + "/R1.DAT": _dat(b"S1"),
                         source + "/R1.csv": _csv(b"S1")})


class SharedOutputTest(harness.ProgramTestCase):
    """DAT names that differ only in the letter case of their extension make
    one CSV name. The first in byte order is converted; every other one gives
    way before it touches a file, with one failure line, and waits for the next
    run."""

    def run_batch(self, output):
        return self.run_program("-source", self.box.arg("src"), "-output",
                                self.box.arg(output), "-archive", self.box.arg("arc"))

    def test_names_differing_in_extension_case(self):
        if harness.is_windows_style():
            self.skipTest("names that differ in letter case only: test_windows.py, where the "
                          "archive folder too takes them for one name")
        cases = [["x.dat", "x.DAT"], ["x.dat", "x.DAT", "x.Dat", "x.daT"]]
        for names in cases:
            for output in ("src", "out"):
                with self.subTest(names=names, output=output):
                    self.renew()
                    self.check_one_run_then_the_next(names, output)

    def check_one_run_then_the_next(self, names, output):
        for folder in ("src", "arc", output):
            self.box.mkdir(folder)
        dats = {name: _dat(b"S-" + name.encode()) for name in names}
        for name, data in dats.items():
            self.box.write("src/" + name, data)
        csv_path = output + "/x.csv"
        # Byte order puts capital letters first: that name keeps the CSV file.
        remaining = sorted(names)
        first = remaining.pop(0)
        run = self.run_batch(output)
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error trying to create output file: open %s: also the output "
                             "file of %s in this run"
                             % (self.box.arg(csv_path), self.box.arg("src/" + first))
                             for _ in remaining], total=len(remaining))
        expected = {folder: DIR for folder in ("src", "arc", output)}
        expected.update({"src/" + name: dats[name] for name in remaining})
        expected["arc/" + first] = dats[first]
        expected[csv_path] = _csv(b"S-" + first.encode())
        self.assertTree(expected)
        # Each later run converts the next of them.
        while remaining:
            first = remaining.pop(0)
            run = self.run_batch(output)
            self.assertStatus(run, 1 if remaining else 0)
            del expected["src/" + first]
            expected["arc/" + first] = dats[first]
            expected[csv_path] = _csv(b"S-" + first.encode())
            self.assertTree(expected)

    def test_output_paths_that_lead_to_one_file(self):
        # A CSV name that is a hard link of another job's CSV file: a file
        # with more than one name is refused at each of them before it is
        # locked or emptied, whichever job comes first, and both DAT files
        # stay.
        for folder in ("src", "arc", "out"):
            self.box.mkdir(folder)
        self.box.write("src/a.dat", _dat(b"SA"))
        self.box.write("src/b.dat", _dat(b"SB"))
        self.box.write("out/a.csv", b"an older CSV file")
        os.link(self.box.path("out/a.csv"), self.box.path("out/b.csv"))
        run = self.run_batch("out")
        self.assertStatus(run, 1)
        self.assertStdout(run, b"")
        self.assertLog(run, ["error trying to create output file: open %s: has more than one name"
                             % self.box.arg("out/%s.csv" % name) for name in ("a", "b")], total=2)
        self.assertTree({"src": DIR, "arc": DIR, "out": DIR, "src/a.dat": _dat(b"SA"),
                         "src/b.dat": _dat(b"SB"), "out/a.csv": b"an older CSV file",
                         "out/b.csv": b"an older CSV file"})


class PathDerivationTest(harness.ProgramTestCase):
    """Folder settings are cleaned when joined with the entry names; the
    failure to move the DAT file shows both derived paths."""

    def test_unclean_folder_settings(self):
        # source, output, archive as given; the input and archive paths in
        # the message (relative to the sandbox when relative)
        cases = [
            ("{root}/src/", "{root}/./out//", "{root}/nosuch/../missing/",
             "{root}/src/R1.DAT", "{root}/missing/R1.DAT"),
            ("./src//", "out/.", "nosuch/../missing",
             "src/R1.DAT", "missing/R1.DAT"),
        ]
        for source, output, archive, input_path, archive_path in cases:
            with self.subTest(source=source, output=output, archive=archive):
                self.renew()
                self.box.write("src/R1.DAT", _dat(b"S1"))
                self.box.mkdir("out")
                self.box.mkdir("nosuch")
                root = self.box.root
                run = self.run_program(
                    "-source", harness.program_form(source.format(root=root)),
                    "-output", harness.program_form(output.format(root=root)),
                    "-archive", harness.program_form(archive.format(root=root)))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, ["error moving input file to archive directory: "
                                     "rename %s %s: %s" % (
                                         harness.program_form(input_path.format(root=root)),
                                         harness.program_form(archive_path.format(root=root)),
                                         harness.system_message("move_into_missing_folder"))],
                               total=1)
                self.assertTree({"src": DIR, "out": DIR, "nosuch": DIR,
                                 "src/R1.DAT": _dat(b"S1"), "out/R1.csv": _csv(b"S1")})


class ListingFailureTest(harness.ProgramTestCase):
    """A source folder that cannot be listed: one fatal line, status 1."""

    def prepare(self):
        self.box.write("plain", b"a file, not a folder")
        self.box.mkdir("out")
        self.box.mkdir("arc")

    def test_source_folder_that_cannot_be_listed(self):
        root = self.box.root
        missing = harness.system_message("list_missing_folder")
        # The source setting, and the error text of the fatal line.
        cases = [
            (root + "/nosuch", "open %s: %s" % (harness.program_form(root + "/nosuch"),
                                                 missing)),
            (root + "/nosuch/", "open %s: %s" % (harness.program_form(root + "/nosuch/"),
                                                  missing)),
            ("nosuch", "open %s: %s" % ("nosuch", missing)),
            (root + "/plain", "%s %s: %s" % (harness.system_message("list_file_operation"),
                                              harness.program_form(root + "/plain"),
                                              harness.system_message("list_file"))),
            ("", "open : %s" % harness.system_message("list_empty_name")),
        ]
        before = self.box.snapshot()
        for source, text in cases:
            with self.subTest(source=source):
                source = source if not source.startswith("/") else harness.program_form(source)
                run = self.run_program("-source=" + source, "-output", self.box.arg("out"),
                                       "-archive", self.box.arg("arc"))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, [text])
                self.assertTree(before)


class TotalTest(harness.ProgramTestCase):
    """Failures of several jobs and replaced timestamps add up to one total."""

    def test_total_counts_failure_lines_and_invalid_timestamps(self):
        good = _dat(b"G1")
        with_invalid = (record(timestamp=b"13-01-2024 00:00:00", serial=b"B1") + b"\n"
                        + record(timestamp=b"bad", serial=b"B2") + b"\n")
        self.box.write("src/A.DAT", good)
        self.box.write("src/B.DAT", with_invalid)
        self.box.write("src/C.DAT", good)
        self.box.write("src/D.DAT", good)
        self.box.mkdir("arc")
        self.box.mkdir("out/C.csv")  # C's CSV path is taken by a folder
        self.box.mkdir("out/D.csv")
        run = self.run_program("-source", self.box.arg("src"), "-output", self.box.arg("out"),
                               "-archive", self.box.arg("arc"), "-timezone=0")
        self.assertStatus(run, 1)
        self.assertNotices(run, [harness.notice_invalid(b"13-01-2024 00:00:00"),
                                 harness.notice_invalid(b"bad")])
        self.assertLog(run, [
            "error trying to create output file: open %s: is a directory"
            % self.box.arg("out/" + name) for name in ("C.csv", "D.csv")], total=4)
        tree = self.box.snapshot()
        b_rows = tree["out/B.csv"].split(b"\r\n")
        self.assertEqual(len(b_rows), 4)  # header, two rows, and the empty rest
        self.assertEqual((b_rows[0] + b"\r\n", b_rows[3]), (HEADER, b""))
        for line, serial in zip(b_rows[1:3], (b"B1", b"B2")):
            fields = line.split(b",")
            self.assertEqual(fields[:3] + fields[4:], [b"", serial, b"", b"1.0", b"152.75",
                                                       b"0", b"0", b"0", b""])
            self.assertCurrentTime(run, fields[3], b"Z")
        self.assertTree({"src": DIR, "arc": DIR, "out": DIR, "out/C.csv": DIR,
                         "out/D.csv": DIR, "arc/A.DAT": good, "arc/B.DAT": with_invalid,
                         "src/C.DAT": good, "src/D.DAT": good,
                         "out/A.csv": _csv(b"G1", b"Z"), "out/B.csv": tree["out/B.csv"]})
