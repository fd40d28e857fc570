#!/usr/bin/env python3
"""Runs the end-to-end tests against one build of fbf2csv.

    run_e2e.py --program "CMD" [--path-style posix|windows] [unittest options]

--program is a command prefix split like a shell would: the program's path,
or a launcher followed by the path (such as a Windows emulator and an .exe).
With --path-style windows every path handed to the program or expected in its
output is written in its Windows form (the Linux root as drive Z:). Further
arguments go to unittest, e.g. -v, -k pattern or test names such as
test_conversion.WorkedExampleTest.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import test_batch_run  # noqa: E402,F401
import test_command_line  # noqa: E402,F401
import test_conversion  # noqa: E402,F401
import test_crash  # noqa: E402,F401
import test_drop_folder  # noqa: E402,F401
import test_faults  # noqa: E402,F401
import test_folders  # noqa: E402,F401
import test_hand_over  # noqa: E402,F401
import test_run_outcomes  # noqa: E402,F401
import test_scale  # noqa: E402,F401
import test_windows  # noqa: E402,F401

TEST_MODULES = (test_command_line, test_batch_run, test_conversion, test_windows, test_faults,
                test_drop_folder, test_folders, test_hand_over, test_run_outcomes, test_crash, test_scale)


def load_tests(loader, standard_tests, pattern):
    suite = unittest.TestSuite()
    for module in TEST_MODULES:
        suite.addTests(loader.loadTestsFromModule(module))
    return suite


def main():
    harness.run_tests(sys.modules[__name__], __doc__.split("\n\n")[0])

if __name__ == "__main__":
    main()
