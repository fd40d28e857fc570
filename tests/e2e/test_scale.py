"""Folders with very many DAT files, one job each, as many at once as the
process can hold: no file left out, no descriptor or thread running short
(where the system refuses a thread, the job still runs), and no run that
never ends. Under Wine every file and thread of a job also takes descriptors
of the Wine server, whose limit the Windows program cannot ask for.

The 100,000-file run takes minutes in the sanitizer builds and under Wine and
sits behind FBF2CSV_E2E_LARGE=1; bench/many-files.sh times the same on the
release build.
"""

import os

import harness
from harness import HEADER, dat_with_rows


class ManyFilesTest(harness.ProgramTestCase):
    def prepare(self):
        self.box.mkdir("src")
        self.box.mkdir("arc")

    def run_batch(self):
        run = self.run_program("-source", self.box.arg("src"), "-archive", self.box.arg("arc"),
                               timeout=1800)
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")

    def test_thousands_of_dat_files(self):
        # 5,000 under the emulator, where each start of a thread is slow.
        count = 5000 if harness.is_windows_style() else 10000
        files = {"R%05d.dat" % number: dat_with_rows(b"S%05d" % number, 1 + number % 3)
                 for number in range(count)}
        self.write_dats(files)
        self.run_batch()
        expected = {"src": harness.DIR, "arc": harness.DIR}
        for name, (dat, csv) in files.items():
            expected["arc/" + name] = dat
            expected["src/" + name[:-4] + ".csv"] = csv
        self.assertTree(expected)

    def test_hundred_thousand_empty_dat_files(self):
        if os.environ.get("FBF2CSV_E2E_LARGE") != "1":
            self.skipTest("set FBF2CSV_E2E_LARGE=1 for the 100,000-file run")
        names = ["E%06d.dat" % number for number in range(100000)]
        for name in names:
            open(self.box.path("src/" + name), "wb").close()
        self.run_batch()
        self.assertEqual(sorted(os.listdir(self.box.path("arc"))), names)
        csv_names = sorted(os.listdir(self.box.path("src")))
        self.assertEqual(csv_names, [name[:-4] + ".csv" for name in names])
        for name in csv_names:
            with open(self.box.path("src/" + name), "rb") as f:
                self.assertEqual(f.read(), HEADER, name)
