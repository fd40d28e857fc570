#!/usr/bin/env python3
"""The conversion loop made for each lane set calls none of its kernels.

A kernel of util/lanes.h that is not inlined into the loop made for its lane
set stays a function of its own: the loop then calls it once a lane, and a
kernel compiled for AVX2 runs outside the code compiled for it. The program
gives the right bytes either way, so only its machine code shows the fault.
This reads the disassembly of the built program and fails when

  - the loop of a lane set the build has is missing (its name changed: the
    check would otherwise pass over nothing),
  - the loop holds none of the lane set's own instructions (its masks are
    then made elsewhere), or
  - the loop calls a scan or test of util/ (a lane set's mask, a block mask,
    a 16-byte test, a search, a copy) or a step of the line cut, the record
    walk and the usual row, any of which it must hold inline.

Usage: check_lane_loops.py --objdump OBJDUMP --program PROGRAM --lane-sets SET...
"""

import argparse
import re
import subprocess
import sys

# The lane set type of each lane set's name, as util/lanes.h names them.
LANE_TYPES = {"words": "WordLanes", "sse2": "Sse2Lanes", "avx2": "Avx2Lanes"}

# An instruction that only the lane set's own kernels make, so that finding
# it shows them inlined: the AVX2 compare of 32 bytes, the deposit and the
# zeroing of high bits of BMI2, the count of LZCNT; the SSE2 mask of a lane;
# the multiplier that gathers a word's high bits (util/word.h).
OWN_INSTRUCTIONS = {
    "avx2": [r"\bvpcmpeqb\s.*%ymm", r"\bpdep\s", r"\bbzhi\s", r"\blzcnt\s"],
    "sse2": [r"\bpmovmskb\s"],
    "words": [r"\$0x102040810204080\b"],
}

# Callees the loop must hold inline.
FORBIDDEN_CALLEES = re.compile(
    r"util::|convert::detail::|LineReader::nextLine|LineReader::cutHeldLine|"
    r"LineReader::cutLineAt|takeMeterReadFields|needsQuotesWithSlack|"
    r"MeterReadRowWriter::writeUsual"
)

FUNCTION_START = re.compile(r"^[0-9a-f]+ <(?P<name>.*)>:$")
CALL = re.compile(r"\bcall[q]?\s+(?:[0-9a-f]+\s+)?<(?P<callee>.*)>")


def bare_name(name):
    """A demangled name without its template arguments and parameters, where
    other types' names (util::Error in std::optional<util::Error>) appear."""
    bare, depth = [], 0
    for character in name:
        if character in "<(":
            depth += 1
        elif character in ">)":
            depth = max(depth - 1, 0)
        elif depth == 0:
            bare.append(character)
    return "".join(bare)


def functions(disassembly):
    """(name, instruction lines) of every function of an `objdump -dC` text."""
    name, lines = None, []
    for line in disassembly.splitlines():
        start = FUNCTION_START.match(line)
        if start:
            if name is not None:
                yield name, lines
            name, lines = start.group("name"), []
        elif name is not None and line.strip():
            lines.append(line)
    if name is not None:
        yield name, lines


def loop_of(name):
    """The lane set whose conversion loop (or a part of it) `name` is, or None."""
    for lane_set, lane_type in LANE_TYPES.items():
        if name.startswith(f"decltype(auto) util::{lane_type}::run<") and (
            "convert::convertStream" in name
        ):
            return lane_set
    return None


def faults(disassembly, lane_sets):
    """What is wrong with the loops of `lane_sets` in the disassembly."""
    found = {lane_set: [] for lane_set in lane_sets}
    for name, lines in functions(disassembly):
        lane_set = loop_of(name)
        if lane_set in found:
            found[lane_set].append((name, lines))
    problems = []
    for lane_set, parts in found.items():
        if not parts:
            problems.append(f"{lane_set}: no conversion loop {LANE_TYPES[lane_set]}::run found")
            continue
        code = [line for _, lines in parts for line in lines]
        for pattern in OWN_INSTRUCTIONS[lane_set]:
            if not any(re.search(pattern, line) for line in code):
                problems.append(f"{lane_set}: the loop holds no instruction matching {pattern}")
        for line in code:
            call = CALL.search(line)
            if call and FORBIDDEN_CALLEES.search(bare_name(call.group("callee"))):
                problems.append(f"{lane_set}: the loop calls {call.group('callee')[:160]}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--lane-sets", nargs="+", required=True, choices=sorted(LANE_TYPES))
    arguments = parser.parse_args()
    disassembly = subprocess.run(
        [arguments.objdump, "-d", "-C", "--no-show-raw-insn", arguments.program],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    problems = faults(disassembly, arguments.lane_sets)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"the loops of {', '.join(arguments.lane_sets)} call none of their kernels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
