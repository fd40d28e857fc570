#!/usr/bin/env python3
"""Unpacks the release packages and runs the program from each.

    test_packages.py [--deb FILE] [--zip FILE] [--wine-prefix DIR] [unittest options]

Without --deb and --zip it checks both packages that scripts/build-packages.sh
makes in build/packages for the project's version.

The Debian package is unpacked with dpkg-deb -x, the ZIP file with Python's
zipfile; the Windows program runs under Wine (cmake/run-under-wine.sh). For
each package: its name and version are the project's, it holds exactly the
files it should, the program shows its usage screen with -h (exit status 2),
and a run over examples/source still makes exactly examples/output.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402

CHECK_EXAMPLES = os.path.join(ROOT, "tests", "examples", "check_examples.py")
RUN_UNDER_WINE = os.path.join(ROOT, "cmake", "run-under-wine.sh")


class _Settings:
    deb = None
    zip = None
    wine_prefix = None


SETTINGS = _Settings()


def project_version():
    """The one place the version is kept: the project() call of CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(fbf2csv VERSION (\d+\.\d+\.\d+)", f.read())
    return match.group(1)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def run(command, **options):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=300, check=False, **options)


class PackageTestCase(unittest.TestCase):
    maxDiff = None

    def unpack_folder(self):
        folder = tempfile.mkdtemp(prefix="fbf2csv-package-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def assertUsageScreen(self, command, argv0):
        """-h: the usage screen on the two streams and exit status 2."""
        result = run(command + ["-h"])
        self.assertEqual(result.returncode, 2, result)
        self.assertEqual(result.stdout,
                         ("Usage of %s:\n" % argv0).encode() + harness.BANNER.encode() + b"\n")
        self.assertEqual(result.stderr, harness.OPTION_LIST)

    def assertExamplesConvert(self, program, path_style):
        result = run([sys.executable, CHECK_EXAMPLES, "--program", program,
                      "--path-style", path_style])
        self.assertEqual(result.returncode, 0,
                         "examples check failed\n" + result.stderr.decode(errors="replace"))


class DebianPackageTest(PackageTestCase):
    FILES = ["./usr/bin/fbf2csv", "./usr/share/doc/fbf2csv/copyright",
             "./usr/share/man/man1/fbf2csv.1.gz"]

    def setUp(self):
        if not SETTINGS.deb:
            self.skipTest("no --deb given")
        self.root = self.unpack_folder()
        unpacked = run(["dpkg-deb", "-x", SETTINGS.deb, self.root])
        self.assertEqual(unpacked.returncode, 0, unpacked.stderr)

    def test_name_version_and_files(self):
        version = project_version()
        self.assertEqual(os.path.basename(SETTINGS.deb), "fbf2csv_%s_amd64.deb" % version)
        fields = run(["dpkg-deb", "-f", SETTINGS.deb, "Package", "Version", "Architecture"])
        self.assertEqual(fields.stdout.decode().splitlines(),
                         ["Package: fbf2csv", "Version: " + version, "Architecture: amd64"])
        listing = run(["dpkg-deb", "-c", SETTINGS.deb]).stdout.decode().splitlines()
        files = sorted(line.split()[-1] for line in listing if not line.startswith("d"))
        self.assertEqual(files, self.FILES)
        self.assertEqual(read_bytes(os.path.join(self.root, "usr/share/doc/fbf2csv/copyright")),
                         read_bytes(os.path.join(ROOT, "LICENSE")))

    def test_program_shows_its_usage_screen(self):
        program = os.path.join(self.root, "usr", "bin", "fbf2csv")
        self.assertUsageScreen([program], program)

    def test_program_converts_the_examples(self):
        self.assertExamplesConvert(os.path.join(self.root, "usr", "bin", "fbf2csv"), "posix")

    def test_manual_page_renders(self):
        page = os.path.join(self.root, "usr", "share", "man", "man1", "fbf2csv.1.gz")
        rendered = run(["man", "--warnings", "-l", page],
                       env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
        self.assertEqual((rendered.returncode, rendered.stderr), (0, b""))
        lines = rendered.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^FBF2CSV\(1\)\s+User Commands\s+FBF2CSV\(1\)$")
        self.assertRegex(lines[-1], r"^fbf2csv %s\s+\d{4}-\d{2}-\d{2}\s+FBF2CSV\(1\)$"
                         % re.escape(project_version()))
        self.assertIn("error trying to open input file: open PATH: CAUSE",
                      [line.strip() for line in lines])


class WindowsZipTest(PackageTestCase):
    def setUp(self):
        if not SETTINGS.zip:
            self.skipTest("no --zip given")
        self.top = "fbf2csv-%s-win64" % project_version()
        self.root = self.unpack_folder()
        with zipfile.ZipFile(SETTINGS.zip) as archive:
            self.names = sorted(archive.namelist())
            archive.extractall(self.root)
        self.program = os.path.join(self.root, self.top, "fbf2csv.exe")
        self.launcher = [RUN_UNDER_WINE, SETTINGS.wine_prefix]

    def test_name_and_files(self):
        self.assertEqual(os.path.basename(SETTINGS.zip), self.top + ".zip")
        self.assertEqual(self.names, [self.top + "/" + name for name in
                                      ("LICENSE.txt", "MANUAL.md", "README.md", "fbf2csv.exe")])
        for packed, source in (("LICENSE.txt", "LICENSE"), ("MANUAL.md", "MANUAL.md"),
                               ("README.md", "README.md")):
            self.assertEqual(read_bytes(os.path.join(self.root, self.top, packed)),
                             read_bytes(os.path.join(ROOT, source)), packed)

    def test_version_in_file_properties(self):
        checked = run(["cmake", "-DEXECUTABLE=" + self.program,
                       "-DOBJDUMP=x86_64-w64-mingw32-objdump", "-DVERSION=" + project_version(),
                       "-P", os.path.join(ROOT, "cmake", "CheckWindowsExecutable.cmake")])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_program_shows_its_usage_screen(self):
        harness.configure(self.launcher + [self.program], "windows")
        self.assertUsageScreen(self.launcher + [self.program], harness.expected_argv0())

    def test_program_converts_the_examples(self):
        self.assertExamplesConvert(shlex.join(self.launcher + [self.program]), "windows")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    packages = os.path.join(ROOT, "build", "packages")
    parser.add_argument("--deb", help="the Debian package")
    parser.add_argument("--zip", help="the Windows ZIP file")
    parser.add_argument("--wine-prefix", default=os.path.join(ROOT, "build", "packages", "wine"),
                        help="the Wine prefix for the Windows program (made on first use)")
    options, rest = parser.parse_known_args()
    if not options.deb and not options.zip:
        version = project_version()
        options.deb = os.path.join(packages, "fbf2csv_%s_amd64.deb" % version)
        options.zip = os.path.join(packages, "fbf2csv-%s-win64.zip" % version)
    SETTINGS.deb = options.deb and os.path.abspath(options.deb)
    SETTINGS.zip = options.zip and os.path.abspath(options.zip)
    SETTINGS.wine_prefix = os.path.abspath(options.wine_prefix)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
