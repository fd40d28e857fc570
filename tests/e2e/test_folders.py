"""The folders a run was given are the only ones it touches: a listed name is
one name, however it looks to the host's path rules, and an output or archive
folder inside the source folder that someone has replaced by a symbolic link
is never gone through. Each case leaves a victim folder beside the source
folder, whose files must come out unchanged."""

import os
import sys

import harness
from harness import DIR, HEADER, record, row

DT = b"2024-03-15T07:08:09-05:00"  # record()'s timestamp at the default offset -5


def _dat(serial):
    return b"HD|FBF|1\r\n" + record(serial=serial) + b"\r\n"


def _csv(serial):
    return HEADER + row(DT, serial=serial)


# The folder layouts, as (output, archive) below the sandbox; an output of
# None is the source folder, as with no -output.
LAYOUTS = {
    "folders of their own": ("out", "arc"),
    "archive inside the source folder": (None, "src/PPSource"),
    "output and archive inside the source folder": ("src/out", "src/PPSource"),
}


class FolderTestCase(harness.ProgramTestCase):
    def args(self, output, archive):
        args = ["-source", self.box.arg("src"), "-archive", self.box.arg(archive)]
        if output is not None:
            args += ["-output", self.box.arg(output)]
        return args

    def make_folders(self, output, archive):
        expected = {"src": DIR, "victim": DIR}
        for folder in (output, archive):
            if folder is not None:
                self.box.mkdir(folder)
                expected[folder] = DIR
        self.box.mkdir("victim")
        return expected

    def csv_folder(self, output):
        return "src" if output is None else output


class NameWithSeparatorTest(FolderTestCase):
    """A folder shared from a Linux machine can hold names with a backslash,
    which the Windows rules take for a separator: joined, "..\\victim\\V.dat"
    would be a file beside the source folder and "sub\\S.dat" one in a
    sub-folder. Each gets one line and stays; the files those paths would name
    are neither read, written nor moved."""

    NAMES = ["..\\victim\\V.dat", "sub\\S.dat"]

    def setUp(self):
        if not harness.is_windows_style() or sys.platform == "win32":
            self.skipTest("a name with a backslash, which only Wine shows the Windows program")
        super().setUp()

    def test_a_name_with_a_separator_gets_a_line_and_stays(self):
        for layout, (output, archive) in LAYOUTS.items():
            with self.subTest(layout=layout):
                self.renew()
                expected = self.make_folders(output, archive)
                self.box.mkdir("src/sub")
                victims = {"victim/V.dat": _dat(b"V"), "victim/V.csv": b"not to be emptied",
                           "src/sub/S.dat": _dat(b"S"), "src/sub/S.csv": b"not to be emptied"}
                for name in self.NAMES:
                    victims["src/" + name] = _dat(b"N")
                victims["src/R1.dat"] = _dat(b"R1")
                for path, data in victims.items():
                    self.box.write(path, data)
                run = self.run_program(*self.args(output, archive))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                self.assertLog(run, ["error trying to open input file: open %s\\%s: name holds "
                                     "a path separator" % (self.box.arg("src"), name)
                                     for name in self.NAMES], total=2)
                expected.update(victims)
                expected["src/sub"] = DIR
                del expected["src/R1.dat"]
                expected[archive + "/R1.dat"] = _dat(b"R1")
                expected[self.csv_folder(output) + "/R1.csv"] = _csv(b"R1")
                self.assertTree(expected)


class LinkInPlaceOfFolderTest(FolderTestCase):
    """Whoever may drop files into the source folder may rename a folder of
    the run inside it and put a symbolic link to another folder in its place.
    The run never goes through it: the CSV files and moves that would go
    there fail with a line naming the folder, every DAT file stays, and the
    folder the link points to keeps its files."""

    def setUp(self):
        if sys.platform == "win32":
            self.skipTest("a symbolic link made by the test, which Windows allows few accounts")
        super().setUp()

    def test_a_link_in_place_of_a_folder_inside_the_source_folder(self):
        # layout, the folder replaced by a link, and the line of each job.
        move = ("error moving input file to archive directory: rename {dat} {folder}/{name}: "
                "the folder {folder} is a symbolic link")
        create = ("error trying to create output file: open {folder}/{stem}.csv: "
                  "the folder {folder} is a symbolic link")
        cases = [("archive inside the source folder", "src/PPSource", move),
                 ("output and archive inside the source folder", "src/PPSource", move),
                 ("output and archive inside the source folder", "src/out", create)]
        for layout, linked, line in cases:
            with self.subTest(layout=layout, linked=linked):
                self.renew()
                output, archive = LAYOUTS[layout]
                expected = self.make_folders(output, archive)
                os.rmdir(self.box.path(linked))
                os.symlink("../victim", self.box.path(linked))
                expected[linked] = harness.Symlink("../victim")
                victims = {"victim/R1.dat": b"archived before", "victim/R1.csv": b"imported"}
                for path, data in victims.items():
                    self.box.write(path, data)
                expected.update(victims)
                self.box.write("src/R1.dat", _dat(b"R1"))
                expected["src/R1.dat"] = _dat(b"R1")
                if linked != output:
                    expected[self.csv_folder(output) + "/R1.csv"] = _csv(b"R1")

                run = self.run_program(*self.args(output, archive))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                folder = self.box.arg(linked)
                sep = "\\" if harness.is_windows_style() else "/"
                self.assertLog(run, [line.format(dat=self.box.arg("src/R1.dat"), folder=folder,
                                                 name="R1.dat", stem="R1").replace("/", sep)],
                               total=1)
                self.assertTree(expected)
