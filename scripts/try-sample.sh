#!/usr/bin/env bash
# Installs what is missing (the compiler, CMake, Ninja, Python), builds the
# release program (into build/sample, without the test suites) and converts a
# copy of the example source folder (examples/source), then shows what the run
# left behind. examples/output holds what the run should make.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh --sample
cmake --preset release -B build/sample -DFBF2CSV_BUILD_TESTS=OFF >/dev/null
cmake --build build/sample --target fbf2csv
program=$PWD/build/sample/src/fbf2csv

scratch=$(mktemp -d)
cp -R examples/source "$scratch/source"
mkdir "$scratch/output" "$scratch/archive"
cd "$scratch"
echo
echo "== In $scratch:"
echo "== fbf2csv -source source -output output -archive archive -timezone -5"
status=0
"$program" -source source -output output -archive archive -timezone -5 || status=$?
echo "== Exit status: $status"
echo
echo "== What the run left behind:"
find . -type f | sort
for csv in output/*.csv; do
  echo
  echo "== $csv:"
  cat "$csv"
done
