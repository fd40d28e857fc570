"""The folders a run was given are the only ones it touches: a listed name is
one name, however it looks to the host's path rules, and an output or archive
folder inside the source folder that someone has replaced by a symbolic link
is never gone through. Each case leaves a victim folder beside the source
folder, whose files must come out unchanged."""

import os
import shutil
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
    def args(self, output, archive, arg=None):
        arg = arg or self.box.arg
        args = ["-source", arg("src"), "-archive", arg(archive)]
        if output is not None:
            args += ["-output", arg(output)]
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
        move = ("error moving input file to archive directory: rename {dat} {archive}/R1.dat: "
                "the folder {linked} is a symbolic link")
        create = ("error trying to create output file: open {output}/R1.csv: "
                  "the folder {linked} is a symbolic link")
        # output, archive, the folder replaced by a link to victim, the line,
        # and whether the folders are given relative to the working folder.
        cases = [(None, "src/PPSource", "src/PPSource", move, False),
                 (None, "src/PPSource", "src/PPSource", move, True),
                 ("src/out", "src/PPSource", "src/PPSource", move, False),
                 ("src/out", "src/PPSource", "src/out", create, False),
                 ("src/out", "src/PPSource", "src/out", create, True),
                 # A folder on the way to the archive folder.
                 (None, "src/sub/PPSource", "src/sub", move, False)]
        for output, archive, linked, line, relative in cases:
            with self.subTest(output=output, archive=archive, linked=linked, relative=relative):
                self.renew()
                expected = self.make_folders(output, archive)
                shutil.rmtree(self.box.path(linked))
                os.symlink(os.path.relpath(self.box.path("victim"),
                                           os.path.dirname(self.box.path(linked))),
                           self.box.path(linked))
                expected = {path: kind for path, kind in expected.items()
                            if not path.startswith(linked)}
                expected[linked] = harness.Symlink(os.readlink(self.box.path(linked)))
                victims = {"victim/R1.dat": b"archived before", "victim/R1.csv": b"imported",
                           "victim/PPSource": DIR, "victim/PPSource/R1.dat": b"archived before"}
                for path, data in victims.items():
                    if data is DIR:
                        self.box.mkdir(path)
                    else:
                        self.box.write(path, data)
                expected.update(victims)
                self.box.write("src/R1.dat", _dat(b"R1"))
                expected["src/R1.dat"] = _dat(b"R1")
                if linked != output:
                    expected[self.csv_folder(output) + "/R1.csv"] = _csv(b"R1")

                arg = self.relative_arg if relative else self.box.arg
                run = self.run_program(*self.args(output, archive, arg))
                self.assertStatus(run, 1)
                self.assertStdout(run, b"")
                text = line.format(dat=arg("src/R1.dat"), archive=arg(archive),
                                   output=arg(output or "src"), linked=arg(linked))
                if harness.is_windows_style():
                    text = text.replace("/", "\\")
                self.assertLog(run, [text], total=1)
                self.assertTree(expected)

    @staticmethod
    def relative_arg(path):
        return harness.program_form(path)

    def test_a_link_given_as_a_folder_outside_the_source_folder_is_gone_through(self):
        # The operator's own choice: a folder given as a link, outside the
        # source folder, is where the files go.
        self.box.mkdir("src")
        self.box.mkdir("real-arc")
        self.box.mkdir("real-out")
        os.symlink("real-arc", self.box.path("arc"))
        os.symlink("real-out", self.box.path("out"))
        self.box.write("src/R1.dat", _dat(b"R1"))
        run = self.run_program(*self.args("out", "arc"))
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        self.assertTree({"src": DIR, "real-arc": DIR, "real-out": DIR,
                         "arc": harness.Symlink("real-arc"), "out": harness.Symlink("real-out"),
                         "real-arc/R1.dat": _dat(b"R1"), "real-out/R1.csv": _csv(b"R1")})


class LinkPutInPlaceDuringTheRunTest(FolderTestCase):
    """A folder of the run inside the source folder is replaced by a link
    while the run is held at a step of its job, after the folder was a folder
    when the run started: the job's next look at it finds the link. Held at
    the CSV file's sync, the look before the move refuses it; held at the CSV
    file's open (which the first look came before), the look before the file
    is emptied refuses the file the open reached through the link."""

    def test_a_folder_replaced_by_a_link_during_the_run_is_refused(self):
        move = ("error moving input file to archive directory: rename {dat} {folder}/R1.dat: "
                "the folder {folder} is a symbolic link")
        create = ("error trying to create output file: open {folder}/R1.csv: "
                  "the folder {folder} is a symbolic link")
        # The folder replaced, the call the run is held at, and the line.
        cases = [("src/PPSource", "fdatasync", move), ("src/out", "open", create)]
        for linked, call, line in cases:
            with self.subTest(linked=linked, held_at=call):
                self.renew()
                hold = self.hold_or_skip(call, path="R1.csv")
                expected = self.make_folders("src/out", "src/PPSource")
                victims = {"victim/R1.dat": b"archived before", "victim/R1.csv": b"imported"}
                for path, data in victims.items():
                    self.box.write(path, data)
                self.box.write("src/R1.dat", _dat(b"R1"))
                started = self.start_program(*self.args("src/out", "src/PPSource"), hold=hold)
                hold.wait(started)
                os.rename(self.box.path(linked), self.box.path("src/was-" + linked[4:]))
                os.symlink("../victim", self.box.path(linked))
                hold.release()
                run = started.finish()
                self.assertStatus(run, 1)
                text = line.format(dat=self.box.arg("src/R1.dat"), folder=self.box.arg(linked))
                self.assertLog(run, [text], total=1)
                expected.update(victims)
                expected.update({linked: harness.Symlink("../victim"),
                                 "src/was-" + linked[4:]: DIR, "src/R1.dat": _dat(b"R1")})
                if linked == "src/PPSource":
                    expected["src/out/R1.csv"] = _csv(b"R1")
                self.assertTree(expected)
