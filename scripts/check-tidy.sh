#!/usr/bin/env bash
# Runs clang-tidy (the checks and the naming rule of .clang-tidy) over every
# source file of src/ and of the test support (tests/support/: the simulated
# file system and the simulations) that a build compiles, with that build's
# compile commands: a native build checks the POSIX layer, a Windows build the
# Windows layer. Fails on any finding.
# Usage: scripts/check-tidy.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/check-tidy.sh BUILD_DIR}
tidy=$(command -v clang-tidy-19 || true)
if [[ -z $tidy ]]; then
  echo "clang-tidy-19 is missing: run scripts/install-dependencies.sh" >&2
  exit 1
fi
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD/src/" "$PWD/tests/support/" <<'PY'
import json, sys
entries = json.load(open(sys.argv[1]))
print("\n".join(sorted({e["file"] for e in entries if e["file"].startswith(tuple(sys.argv[2:]))})))
PY
)
# The test support's headers too, each on its own: some are included only by
# tests, benchmarks or fuzz targets, which are not checked. clang-tidy gives a
# header the compile command of the nearest file.
files+=("$PWD"/tests/support/*.h)
# GCC's own warning options mean nothing to clang. Only the findings are
# shown, without clang-tidy's progress and counts.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option \
    >"$build/clang-tidy.log" 2>&1 || status=$?
grep -Ev '^\[[0-9]+/[0-9]+\] Processing file|warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter' \
  "$build/clang-tidy.log" || true
if ((status != 0)); then
  echo "clang-tidy found the above in src/ or tests/support/" >&2
  exit 1
fi
echo "${#files[@]} files of src/ and tests/support/ clean for clang-tidy"
