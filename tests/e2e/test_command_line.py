"""The command line: help requests, option errors and option values."""

import harness
from harness import HEADER, OPTION_LIST, record, row


def _dat():
    return b"HD|FBF|1\r\n" + record() + b"\r\n"


class CommandLineFixture(harness.ProgramTestCase):
    """A source folder with one DAT file and an empty archive folder."""

    def prepare(self):
        self.box.write("src/R1.DAT", _dat())
        self.box.mkdir("arc")
        self.before = self.box.snapshot()

    def folders(self):
        return ["-source", self.box.arg("src"), "-archive", self.box.arg("arc")]

    def assertUsageOnly(self, run, message=b""):
        """Exit status 2, the message and the usage screen, and no file touched."""
        self.assertStatus(run, 2)
        self.assertStdout(run, harness.usage_stdout())
        self.assertStderr(run, message + OPTION_LIST)
        self.assertTree(self.before)


class HelpRequestTest(CommandLineFixture):
    CASES = [
        ["-h"],
        ["-help"],
        ["--help"],
        ["--h"],
        ["-help=1"],
        ["-h=false"],
        ["-help", "-bogus"],
        ["-timezone", "3", "-h"],
    ]

    def test_help_request_shows_the_usage_screen_alone(self):
        for case in self.CASES:
            with self.subTest(args=case):
                self.assertUsageOnly(self.run_program(*self.folders(), *case))

    def test_help_request_without_other_arguments(self):
        self.assertUsageOnly(self.run_program("-h"))


INVALID_SYNTAX = 'invalid value "%s" for flag -timezone: int64: parsing "%s": invalid syntax'
OUT_OF_RANGE = 'invalid value "%s" for flag -timezone: int64: parsing "%s": value out of range'


def _invalid(quoted):
    return INVALID_SYNTAX % (quoted, quoted)


def _out_of_range(quoted):
    return OUT_OF_RANGE % (quoted, quoted)


class OptionErrorTest(CommandLineFixture):
    # Arguments after valid -source and -archive options, and the message.
    CASES = [
        (["---x"], "bad flag syntax: ---x"),
        (["-=x"], "bad flag syntax: -=x"),
        (["--=source"], "bad flag syntax: --=source"),
        (["-bogus"], "flag provided but not defined: -bogus"),
        (["--foo=1"], "flag provided but not defined: -foo"),
        (["-H"], "flag provided but not defined: -H"),
        (["-Help"], "flag provided but not defined: -Help"),
        (["-Source", "x"], "flag provided but not defined: -Source"),
        (["-bogus", "-h"], "flag provided but not defined: -bogus"),
        (["-bogus", "---x"], "flag provided but not defined: -bogus"),
        (["-timezone"], "flag needs an argument: -timezone"),
        (["--archive"], "flag needs an argument: -archive"),
        (["-source"], "flag needs an argument: -source"),
        (["-timezone=1.5"], _invalid("1.5")),
        (["-timezone", "1.5"], _invalid("1.5")),
        (["--timezone", "08"], _invalid("08")),
        (["-timezone=0x"], _invalid("0x")),
        (["-timezone=0x1G"], _invalid("0x1G")),
        (["-timezone", " 3"], _invalid(" 3")),
        (["-timezone", "3 "], _invalid("3 ")),
        (["-timezone="], _invalid("")),
        (["-timezone", ""], _invalid("")),
        (["-timezone=+-3"], _invalid("+-3")),
        (["-timezone=1_000"], _invalid("1_000")),
        (["-timezone", "-bogus"], _invalid("-bogus")),
        (["-timezone", "--"], _invalid("--")),
        (["-timezone=1x99999999999999999999"], _invalid("1x99999999999999999999")),
        (["-timezone=9223372036854775808"], _out_of_range("9223372036854775808")),
        (["-timezone=-9223372036854775809"], _out_of_range("-9223372036854775809")),
        (["-timezone=18446744073709551615"], _out_of_range("18446744073709551615")),
        (["-timezone=99999999999999999999x"], _out_of_range("99999999999999999999x")),
        (["-timezone=0x8000000000000000"], _out_of_range("0x8000000000000000")),
        # The quoted form of the value: escapes, UTF-8 kept, other characters
        # as hex escapes.
        (["-timezone=a\tb\"c\\d"], _invalid('a\\tb\\"c\\\\d')),
        (["-timezone=\u00e9\x01"], _invalid("\u00e9\\x01")),
        (["-timezone=\u00a0"], _invalid("\\u00a0")),
    ]

    def test_option_error_gives_message_usage_screen_and_status_2(self):
        for args, message in self.CASES:
            with self.subTest(args=args):
                run = self.run_program(*self.folders(), *args)
                self.assertUsageOnly(run, message.encode() + b"\n")

    def test_byte_that_is_not_utf8_is_quoted_as_hex(self):
        if harness.is_windows_style():
            self.skipTest("a Windows command line carries text, not arbitrary bytes")
        run = self.run_program(*self.folders(), "-timezone=1\udcff")
        self.assertUsageOnly(run, _invalid("1\\xff").encode() + b"\n")

    def test_message_and_usage_screen_come_in_order_on_one_stream(self):
        run = self.run_program("-timezone", merge_streams=True)
        self.assertStatus(run, 2)
        self.assertStdout(run, b"flag needs an argument: -timezone\n"
                          + harness.usage_stdout() + OPTION_LIST)

    def test_error_after_valid_options_changes_nothing_and_keeps_the_defaults_shown(self):
        run = self.run_program("-source", self.box.arg("src"), "-output", self.box.arg("src"),
                               "-timezone", "7", "-bogus")
        self.assertUsageOnly(run, b"flag provided but not defined: -bogus\n")


class OptionValueTest(CommandLineFixture):
    """Option values reach the run: seen in the datetime column of the CSV file."""

    TIMEZONE_CASES = [
        (["-timezone", "-5"], b"-05:00"),
        (["-timezone=+3"], b"+03:00"),
        (["-timezone=010"], b"+08:00"),
        (["-timezone=0x1F"], b"+31:00"),
        (["-timezone=-0x10"], b"-16:00"),
        (["-timezone=0"], b"Z"),
        (["-timezone=-0"], b"Z"),
        (["-timezone=100"], b"+100:00"),
        (["--timezone=10"], b"+10:00"),
        (["-timezone=3", "-timezone=4"], b"+04:00"),
        # Parsing stops at the first argument that is no option; the rest is
        # ignored without a word.
        (["X", "-timezone", "3"], b"-05:00"),
        (["-", "-timezone", "3"], b"-05:00"),
        (["", "-timezone", "3"], b"-05:00"),
        (["--", "-timezone", "3"], b"-05:00"),
        (["-timezone=2", "--", "-timezone=3"], b"+02:00"),
        (["-timezone=2", "X", "-bogus"], b"+02:00"),
    ]

    def assertConverted(self, run, csv_folder, designator, extra=None):
        self.assertStatus(run, 0)
        self.assertStdout(run, b"")
        self.assertStderr(run, b"")
        tree = {"src": harness.DIR, "arc": harness.DIR, "arc/R1.DAT": _dat(),
                csv_folder + "/R1.csv": HEADER + row(b"2024-03-15T07:08:09" + designator)}
        tree.update(extra or {})
        self.assertTree(tree)

    def test_timezone_values(self):
        for args, designator in self.TIMEZONE_CASES:
            with self.subTest(args=args):
                self.renew()
                self.assertConverted(self.run_program(*self.folders(), *args), "src",
                                     designator)

    def test_empty_output_falls_back_to_the_source_folder(self):
        for output in (["-output="], ["-output", ""], ["--output="]):
            with self.subTest(output=output):
                self.renew()
                run = self.run_program(*output, *self.folders())
                self.assertConverted(run, "src", b"-05:00")

    def test_output_folder(self):
        self.box.mkdir("out")
        run = self.run_program(*self.folders(), "-output", self.box.arg("out"))
        self.assertConverted(run, "out", b"-05:00", {"out": harness.DIR})

    def test_output_of_one_blank_is_a_folder_named_so(self):
        if harness.is_windows_style():
            self.skipTest("Windows allows no folder whose name is one blank")
        self.box.mkdir(" ")
        run = self.run_program(*self.folders(), "-output= ")
        self.assertConverted(run, " ", b"-05:00", {" ": harness.DIR})

    def test_double_dash_and_equals_forms(self):
        run = self.run_program("--source=" + self.box.arg("src"),
                               "--archive", self.box.arg("arc"), "-timezone=1")
        self.assertConverted(run, "src", b"+01:00")

    def test_last_occurrence_of_an_option_wins(self):
        self.box.write("other/R1.DAT", b"untouched")
        run = self.run_program("-source", self.box.arg("other"), *self.folders())
        self.assertConverted(run, "src", b"-05:00",
                             {"other": harness.DIR, "other/R1.DAT": b"untouched"})

    def test_value_with_equals_sign_and_value_that_looks_like_an_option(self):
        # -source=A=B names the folder A=B; -source -timezone names the folder
        # -timezone, and parsing goes on behind it.
        for folder, args in (("A=B", ["-source=A=B"]),
                             ("-timezone", ["-source", "-timezone"])):
            with self.subTest(args=args):
                self.renew()
                self.box.write(folder + "/R1.DAT", _dat())
                run = self.run_program(*args, "-archive", "arc", "-timezone", "2")
                self.assertConverted(run, folder, b"+02:00",
                                     {"src/R1.DAT": _dat(), folder: harness.DIR})
