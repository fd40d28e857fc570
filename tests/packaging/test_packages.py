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

The Debian package must also pass lintian without a warning, and its systemd
units systemd-analyze verify; the command line of the service must work with
the program, and the program use no system call that the service's filter
takes away; its maintainer scripts, run as root in a mount namespace of their
own, must create the service's account and folders; installed, upgraded,
removed and purged by dpkg (in a mount namespace over layers of its own), it
must leave no unit enabled and no file once purged; a run has a time limit
shorter than the timer's interval. The scheduled task of the ZIP file must be the UTF-16 XML that
the Task Scheduler imports, agreeing with README.txt on the program's folder
and the log file.
"""

import argparse
import codecs
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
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


def unit_settings(path):
    """The KEY=VALUE lines of a systemd unit file, in order, as (KEY, VALUE)
    pairs."""
    with open(path, encoding="utf-8") as f:
        lines = [line.strip() for line in f]
    return [tuple(line.split("=", 1)) for line in lines
            if "=" in line and not line.startswith(("#", ";"))]


def below(path, folder):
    return os.path.commonpath([path, folder]) == folder


class DebianPackageTest(PackageTestCase):
    SETTINGS_FILE = "etc/default/fbf2csv"
    SERVICE = "lib/systemd/system/fbf2csv.service"
    TIMER = "lib/systemd/system/fbf2csv.timer"
    FILES = sorted("./" + name for name in (
        "usr/bin/fbf2csv", "usr/share/doc/fbf2csv/copyright",
        "usr/share/doc/fbf2csv/changelog.gz", "usr/share/man/man1/fbf2csv.1.gz",
        SETTINGS_FILE, SERVICE, TIMER))

    def setUp(self):
        if not SETTINGS.deb:
            self.skipTest("no --deb given")
        self.root = self.unpack_folder()
        unpacked = run(["dpkg-deb", "-x", SETTINGS.deb, self.root])
        self.assertEqual(unpacked.returncode, 0, unpacked.stderr)

    def service(self):
        """The settings of the packaged service, and its Environment= defaults
        as a dictionary."""
        service = unit_settings(os.path.join(self.root, self.SERVICE))
        return service, dict(value.split("=", 1) for key, value in service
                             if key == "Environment")

    def test_name_version_and_files(self):
        version = project_version()
        self.assertEqual(os.path.basename(SETTINGS.deb), "fbf2csv_%s_amd64.deb" % version)
        fields = run(["dpkg-deb", "-f", SETTINGS.deb, "Package", "Version", "Architecture"])
        self.assertEqual(fields.stdout.decode().splitlines(),
                         ["Package: fbf2csv", "Version: " + version, "Architecture: amd64"])
        listing = run(["dpkg-deb", "-c", SETTINGS.deb]).stdout.decode().splitlines()
        files = sorted(line.split()[-1] for line in listing if not line.startswith("d"))
        self.assertEqual(files, self.FILES)
        conffiles = run(["dpkg-deb", "-I", SETTINGS.deb, "conffiles"])
        self.assertEqual(conffiles.stdout.decode().split(), ["/" + self.SETTINGS_FILE])
        # postinst names the account with adduser's --comment, which older
        # versions refuse.
        depends = run(["dpkg-deb", "-f", SETTINGS.deb, "Depends"]).stdout.decode()
        self.assertIn("adduser (>= 3.130)", depends)

    def test_lintian_finds_nothing(self):
        # The default display: errors and warnings.
        checked = run(["lintian", "--fail-on", "error,warning", SETTINGS.deb])
        self.assertEqual((checked.returncode, checked.stdout.decode()), (0, ""))

    def test_copyright_and_changelog(self):
        """The licence word for word in a machine-readable copyright file; a
        changelog whose latest entry is the package's version."""
        with open(os.path.join(ROOT, "LICENSE"), encoding="utf-8") as f:
            licence = f.read().rstrip("\n").split("\n")
        path = os.path.join(self.root, "usr/share/doc/fbf2csv/copyright")
        with open(path, encoding="utf-8") as f:
            header, files = f.read().rstrip("\n").split("\n\n")
        self.assertEqual(header.split("\n")[0],
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        fields = re.match(r"Files: \*\nCopyright: (\d{4}(?:-\d{4})?) (.*)\nLicense: Expat\n",
                          files)
        self.assertIsNotNone(fields, files)
        self.assertEqual("Copyright (c) " + fields.group(2), licence[2])
        text = [line[1:] if line != " ." else "" for line in files[fields.end():].split("\n")]
        self.assertEqual(text, licence[4:])
        path = os.path.join(self.root, "usr/share/doc/fbf2csv/changelog.gz")
        with gzip.open(path, "rt", encoding="utf-8") as f:
            latest = f.readline()
        self.assertTrue(latest.startswith("fbf2csv (%s) " % project_version()), latest)

    def test_units_verify(self):
        # systemd-analyze verify needs the units that every service depends
        # on (sysinit.target and the like): the machine's own go beside the
        # package's in the unpacked tree. A key it does not know is only a
        # warning, so stderr must stay empty too.
        units = os.path.join(self.root, "lib", "systemd", "system")
        shutil.copytree("/lib/systemd/system", units, symlinks=True, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("fbf2csv.*"))
        environment = dict(os.environ, MANPATH=os.path.join(self.root, "usr", "share", "man"))
        verified = run(["systemd-analyze", "verify", "--root=" + self.root,
                        "fbf2csv.service", "fbf2csv.timer"], env=environment, cwd="/")
        self.assertEqual((verified.returncode, verified.stderr.decode()), (0, ""))
        self.assertEqual(verified.stdout, b"")

    def test_service_defaults_are_the_settings_files_and_writable(self):
        """The folders and offset of the service are those that
        /etc/default/fbf2csv shows as its defaults, and all lie below a
        writable path; the source and archive folders below the same one,
        since the move between them is a rename within one mount."""
        service, defaults = self.service()
        with open(os.path.join(self.root, self.SETTINGS_FILE), encoding="utf-8") as f:
            shown = dict(re.findall(r"^#(FBF2CSV_\w+)=(.*)$", f.read(), flags=re.MULTILINE))
        self.assertEqual(defaults, shown)
        self.assertEqual(sorted(defaults),
                         ["FBF2CSV_ARCHIVE", "FBF2CSV_OUTPUT", "FBF2CSV_SOURCE", "FBF2CSV_TIMEZONE"])
        writable = [path for key, value in service if key == "ReadWritePaths"
                    for path in value.split()]
        self.assertIn(("ProtectSystem", "strict"), service)

        def writable_root(folder):
            return next((path for path in writable if below(folder, path)), None)

        for key in ("FBF2CSV_SOURCE", "FBF2CSV_OUTPUT", "FBF2CSV_ARCHIVE"):
            self.assertIsNotNone(writable_root(defaults[key]), key)
        self.assertEqual(writable_root(defaults["FBF2CSV_SOURCE"]),
                         writable_root(defaults["FBF2CSV_ARCHIVE"]))

    def test_maintainer_scripts(self):
        """In a mount namespace of its own, with a copy of /etc and an empty
        /var/lib: postinst, run twice as on an upgrade, creates the service's
        system account and its default folders, owned by it; a purge removes
        the empty folders and keeps one that holds a file."""
        if os.geteuid() != 0:
            self.skipTest("the maintainer scripts run as root")
        control = self.unpack_folder()
        extracted = run(["dpkg-deb", "-e", SETTINGS.deb, control])
        self.assertEqual(extracted.returncode, 0, extracted.stderr)
        service, defaults = self.service()
        folders = [defaults[key] for key in ("FBF2CSV_SOURCE", "FBF2CSV_OUTPUT", "FBF2CSV_ARCHIVE")]
        self.assertTrue(all(below(folder, "/var/lib") for folder in folders), folders)
        script = r"""
            set -e
            work=$1 control=$2 user=$3 archive=$4
            shift 4
            mkdir "$work/etc"
            cp -a /etc/. "$work/etc"
            mount --bind "$work/etc" /etc
            mount -t tmpfs fbf2csv-test /var/lib
            "$control/postinst" configure
            "$control/postinst" configure
            echo "uid $(id -u "$user")"
            stat -c "%U %n" "$@"
            touch "$archive/kept.dat"
            "$control/postrm" purge
            for folder; do if [ -d "$folder" ]; then echo "kept $folder"; fi; done
        """
        user = dict(service)["User"]
        result = run(["unshare", "--mount", "sh", "-c", script, "sh", self.unpack_folder(),
                      control, user, folders[2]] + folders)
        if b"unshare failed" in result.stderr:
            self.skipTest("no mount namespace here: " + result.stderr.decode())
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        uid, *lines = result.stdout.decode().splitlines()
        self.assertLess(int(uid.split()[1]), 1000, "not a system account")
        self.assertEqual(lines, ["%s %s" % (user, folder) for folder in folders]
                         + ["kept " + folders[2]])

    def test_install_upgrade_remove_and_purge(self):
        """dpkg, in a mount namespace of its own whose /etc, /usr and /var
        keep their changes on a layer in memory: installed, the timer is not
        enabled; enabled by the operator, it stays enabled through an upgrade;
        remove takes the units and keeps their links (as Debian keeps a
        removed package's settings); purge leaves no link and no state of any
        unit, and no file of the package."""
        if os.geteuid() != 0:
            self.skipTest("dpkg installs as root")
        script = r"""
            set -e
            deb=$1 work=$2
            mount -t tmpfs fbf2csv-test "$work"
            for top in etc usr var; do
                mkdir "$work/$top.upper" "$work/$top.work"
                mount -t overlay fbf2csv-test \
                    -o "lowerdir=/$top,upperdir=$work/$top.upper,workdir=$work/$top.work" "/$top"
            done
            state() {
                for unit in fbf2csv.timer fbf2csv.service; do
                    enabled=$(systemctl --root=/ is-enabled $unit 2>/dev/null) || true
                    echo "$1 $unit ${enabled:-none}"
                done
            }
            dpkg -i "$deb" >&2
            state installed
            systemctl --root=/ enable fbf2csv.timer >&2
            state enabled
            dpkg -i "$deb" >&2
            state upgraded
            dpkg --remove fbf2csv >&2
            find /etc/systemd /var/lib/systemd -name 'fbf2csv*' | sort | sed 's/^/removed, left: /'
            dpkg --purge fbf2csv >&2
            find /etc /var/lib /usr -name '*fbf2csv*' | sort | sed 's/^/purged, left: /'
        """
        result = run(["unshare", "--mount", "sh", "-c", script, "sh", SETTINGS.deb,
                      self.unpack_folder()])
        if result.returncode != 0 and (b"unshare failed" in result.stderr
                                       or result.stderr.startswith(b"mount: ")):
            self.skipTest("no mount namespace with overlays here: " + result.stderr.decode())
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stdout.decode().splitlines(), [
            "installed fbf2csv.timer disabled", "installed fbf2csv.service static",
            "enabled fbf2csv.timer enabled", "enabled fbf2csv.service static",
            "upgraded fbf2csv.timer enabled", "upgraded fbf2csv.service static",
            "removed, left: /etc/systemd/system/timers.target.wants/fbf2csv.timer",
            "removed, left: /var/lib/systemd/deb-systemd-helper-enabled/fbf2csv.timer.dsh-also",
            "removed, left: /var/lib/systemd/deb-systemd-helper-enabled/timers.target.wants/"
            "fbf2csv.timer",
        ], result.stderr.decode())

    def test_a_run_has_a_time_limit_shorter_than_the_timer_interval(self):
        """A hung run is stopped before the timer's next start is due, so it
        never holds back the runs after it."""
        service = dict(unit_settings(os.path.join(self.root, self.SERVICE)))
        timer = dict(unit_settings(os.path.join(self.root, self.TIMER)))
        self.assertEqual(service["Type"], "oneshot")  # the start is the whole run
        self.assertEqual(timer["OnCalendar"], "*:0/15")
        self.assertLess(time_span_seconds(service["TimeoutStartSec"]), 15 * 60)

    def test_service_command_runs_within_its_system_call_filter(self):
        """The service's command line, its variables replaced as systemd
        does and the output folder left empty as the settings file allows,
        converts into the source folder; the program, traced, makes no system
        call that the service's filter takes away."""
        service, _ = self.service()
        work = self.unpack_folder()
        folders = {"FBF2CSV_SOURCE": os.path.join(work, "in"), "FBF2CSV_OUTPUT": "",
                   "FBF2CSV_ARCHIVE": os.path.join(work, "archive"), "FBF2CSV_TIMEZONE": "-5"}
        shutil.copytree(os.path.join(ROOT, "examples", "source"), folders["FBF2CSV_SOURCE"])
        os.mkdir(folders["FBF2CSV_ARCHIVE"])
        command = [re.sub(r"\$\{(\w+)\}", lambda match: folders[match.group(1)], word)
                   for word in shlex.split(dict(service)["ExecStart"])]
        self.assertEqual(command[0], "/usr/bin/fbf2csv")
        command[0] = os.path.join(self.root, "usr", "bin", "fbf2csv")
        trace = os.path.join(work, "trace")
        result = run(["strace", "-f", "-qq", "-o", trace, "--"] + command)
        self.assertEqual(result.returncode, 1, result)  # as examples/README.md shows
        self.assertEqual(sorted(name for name in os.listdir(folders["FBF2CSV_SOURCE"])
                                if name.endswith(".csv")),
                         sorted(os.listdir(os.path.join(ROOT, "examples", "output"))))
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = set(re.findall(r"^\d+ +(?:<\.\.\. )?(\w+)[( ]", f.read(), flags=re.MULTILINE))
        self.assertIn("rename", calls, "the trace was not read")
        allowed = set()
        filters = [value for key, value in service if key == "SystemCallFilter"]
        self.assertFalse(filters[0].startswith("~"), "the first filter is not an allow list")
        for entry in filters:
            names = set()
            for name in entry.lstrip("~").split():
                names |= system_call_set(name)
            allowed = allowed - names if entry.startswith("~") else allowed | names
        self.assertEqual(sorted(calls - allowed), [], "system calls the service does not allow")

    def test_program_shows_its_usage_screen(self):
        program = os.path.join(self.root, "usr", "bin", "fbf2csv")
        self.assertUsageScreen([program], program)

    def test_program_converts_the_examples(self):
        self.assertExamplesConvert(os.path.join(self.root, "usr", "bin", "fbf2csv"), "posix")

    def test_program_needs_no_library_but_the_c_library(self):
        """The C++ runtime and libgcc are linked into the program: it needs the
        C library's shared objects alone, and the package depends on no other
        library."""
        dynamic = run(["readelf", "--dynamic", os.path.join(self.root, "usr", "bin", "fbf2csv")])
        self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic.stdout.decode())
        self.assertIn("libc.so.6", needed)
        self.assertEqual([name for name in needed if not name.startswith(("libc.so.", "ld-linux"))],
                         [])
        depends = run(["dpkg-deb", "-f", SETTINGS.deb, "Depends"]).stdout.decode()
        self.assertNotIn("libstdc++", depends)
        self.assertNotIn("libgcc", depends)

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


def time_span_seconds(text):
    """A systemd time span ("10min", "1h 30s") in seconds."""
    units = {"h": 3600, "min": 60, "s": 1}
    parts = re.findall(r"(\d+)\s*(h|min|s)\b", text)
    if not parts or re.sub(r"(\d+)\s*(h|min|s)\b|\s", "", text):
        raise ValueError("not a time span: %r" % text)
    return sum(int(number) * units[unit] for number, unit in parts)


def system_call_set(name):
    """The system calls of a name of SystemCallFilter=: a call, or a group
    (@name) with the groups it holds, as systemd-analyze lists them."""
    if not name.startswith("@"):
        return {name}
    listed = run(["systemd-analyze", "syscall-filter", "--no-pager", name])
    lines = listed.stdout.decode().split("\n")
    if listed.returncode != 0 or lines[0] != name:
        raise ValueError("systemd-analyze knows no group %s: %r" % (name, listed))
    calls = set()
    for line in lines[1:]:
        line = line.strip()
        if line and not line.startswith("#"):
            calls |= system_call_set(line)
    return calls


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
                                      ("LICENSE.txt", "MANUAL.md", "README.md", "README.txt",
                                       "fbf2csv-task.xml", "fbf2csv.exe")])
        for packed, source in (("LICENSE.txt", "LICENSE"), ("MANUAL.md", "MANUAL.md"),
                               ("README.md", "README.md")):
            self.assertEqual(read_bytes(os.path.join(self.root, self.top, packed)),
                             read_bytes(os.path.join(ROOT, source)), packed)

    def test_scheduled_task(self):
        """The task file is UTF-16 XML with a byte-order mark, as the Task
        Scheduler exports and imports it: every 15 minutes, no second
        instance, a run stopped after 10 minutes, whether the account is
        logged on or not, the program's
        output appended to a log through cmd. README.txt, in Notepad's line
        ends, imports that file from the folder of the program the task runs,
        and names the task's log file."""
        raw = read_bytes(os.path.join(self.root, self.top, "fbf2csv-task.xml"))
        self.assertTrue(raw.startswith(codecs.BOM_UTF16_LE), raw[:8])
        self.assertTrue(raw.decode("utf-16").startswith('<?xml version="1.0" encoding="UTF-16"?>'))
        task = ElementTree.fromstring(raw)
        namespace = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}

        def text(path):
            found = task.find(path, namespace)
            self.assertIsNotNone(found, path)
            return found.text

        # A hung run is stopped before the next one is due.
        for path, value in (("t:Triggers/t:TimeTrigger/t:Repetition/t:Interval", "PT15M"),
                            ("t:Settings/t:ExecutionTimeLimit", "PT10M"),
                            ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew"),
                            ("t:Principals/t:Principal/t:LogonType", "Password"),
                            ("t:Actions/t:Exec/t:Command", r"%SystemRoot%\System32\cmd.exe")):
            with self.subTest(path=path):
                self.assertEqual(text(path), value)
        action = re.fullmatch(r"/c (\S+\\)fbf2csv\.exe .*>> (\S+) 2>&1",
                              text("t:Actions/t:Exec/t:Arguments"))
        self.assertIsNotNone(action, text("t:Actions/t:Exec/t:Arguments"))
        folder, log = action.groups()

        raw = read_bytes(os.path.join(self.root, self.top, "README.txt"))
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "a line end other than CR LF")
        readme = raw.decode("ascii")
        self.assertIn("schtasks /Create /TN fbf2csv /XML %sfbf2csv-task.xml " % folder, readme)
        self.assertIn("Put the files of this folder into %s," % folder.rstrip("\\"), readme)
        self.assertIn(log, readme)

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
