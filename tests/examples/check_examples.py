#!/usr/bin/env python3
"""Checks that a run over examples/source still makes exactly examples/output.

    check_examples.py --program "CMD" [--path-style posix|windows] [unittest options]

The run is the one examples/README.md shows, made in a copy of the folder:

    fbf2csv -source source -output output -archive archive -timezone -5

Every CSV file must equal its example byte for byte, except the rows that
carry the time of the run: in the examples those rows hold a datetime that
ends in Z (the runs are made with the machine's zone set to UTC), and in the
run they must hold the time of the run, in UTC. Standard output must hold the
lines of examples/stdout.txt and standard error those of examples/stderr.txt
(with a timestamp of the run in front of each), and the exit status must be 1.
A DAT file named on standard error stays in the source folder; every other one
is moved into the archive folder unchanged.
"""

import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

import harness  # noqa: E402
from harness import DIR  # noqa: E402

ARGUMENTS = ("-source", "source", "-output", "output", "-archive", "archive", "-timezone", "-5")
EXIT_STATUS = 1

# A row of the meter-read CSV file, split around its datetime column.
ROW = re.compile(rb"(,[^,]*,,)([^,]*)(,.*\r\n)")


def read_bytes(relative):
    with open(os.path.join(EXAMPLES, relative), "rb") as f:
        return f.read()


def lines_of(data):
    return data.decode("utf-8").splitlines()


def host_path(text):
    """The relative paths in a message as the program writes them on the host."""
    return text.replace("/", "\\") if harness.is_windows_style() else text


class ExampleRunTest(harness.ProgramTestCase):
    def prepare(self):
        shutil.copytree(os.path.join(EXAMPLES, "source"), self.box.path("source"))
        self.box.mkdir("output")
        self.box.mkdir("archive")

    def test_run_makes_the_example_output(self):
        run = self.run_program(*ARGUMENTS)
        self.assertStatus(run, EXIT_STATUS)

        notices = lines_of(read_bytes("stdout.txt"))
        self.assertEqual(sorted(lines_of(run.stdout)), sorted(notices),
                         "standard output\n" + run.describe())

        expected_log = [harness.LOG_PREFIX.sub(b"", line.encode(), count=1).decode()
                        for line in lines_of(read_bytes("stderr.txt"))]
        *failures, total = expected_log
        self.assertLog(run, [host_path(line) for line in failures],
                       total=int(total.rsplit(" ", 1)[1]))

        self.assertFilesLeftBehind("\n".join(failures))
        self.assertOutputFolder(run, len(notices))

    def assertFilesLeftBehind(self, failure_lines):
        expected = {"source": DIR, "output": DIR, "archive": DIR}
        for name in sorted(os.listdir(os.path.join(EXAMPLES, "source"))):
            folder = "source" if "source/" + name in failure_lines else "archive"
            expected[folder + "/" + name] = read_bytes("source/" + name)
        for name in sorted(os.listdir(os.path.join(EXAMPLES, "output"))):
            expected["output/" + name] = None  # compared by assertOutputFolder
        actual = self.box.snapshot()
        self.assertEqual(sorted(actual), sorted(expected), "entries left behind")
        for name, data in expected.items():
            if data is not None:
                self.assertEqual(actual[name], data, name)

    def assertOutputFolder(self, run, notice_count):
        current_time_rows = 0
        for name in sorted(os.listdir(os.path.join(EXAMPLES, "output"))):
            want = read_bytes("output/" + name).splitlines(keepends=True)
            with open(self.box.path("output/" + name), "rb") as f:
                got = f.read().splitlines(keepends=True)
            self.assertEqual(len(got), len(want), "%s: number of lines" % name)
            for number, (got_line, want_line) in enumerate(zip(got, want), start=1):
                with self.subTest(file=name, line=number):
                    want_row = ROW.fullmatch(want_line)
                    if want_row is None or not want_row.group(2).endswith(b"Z"):
                        self.assertEqual(got_line, want_line)
                        continue
                    current_time_rows += 1
                    got_row = ROW.fullmatch(got_line)
                    self.assertIsNotNone(got_row, got_line)
                    self.assertEqual((got_row.group(1), got_row.group(3)),
                                     (want_row.group(1), want_row.group(3)))
                    self.assertCurrentTime(run, got_row.group(2), b"Z")
        self.assertEqual(current_time_rows, notice_count,
                         "rows with the time of the run, one per invalid-datetime notice")


def main():
    harness.run_tests(sys.modules[__name__], __doc__.split("\n\n")[0])

if __name__ == "__main__":
    main()
