#!/usr/bin/env bash
# Runs the release program over COUNT empty DAT files at once (default 10,000)
# and prints the wall time, the peak resident memory and the exit status.
# Usage: bench/many-files.sh [COUNT] [PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10000}
program=${2:-build/release/src/fbf2csv}
[[ -x $program ]] || { cmake --preset release >/dev/null && cmake --build --preset release --target fbf2csv; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/in" "$scratch/archive"
(cd "$scratch/in" && seq -f 'R%06g.dat' 1 "$count" | xargs touch)

status=0
/usr/bin/time -f '%e s wall, %M KiB peak resident memory' \
  "$program" -source "$scratch/in" -archive "$scratch/archive" 2>"$scratch/stderr" || status=$?
tail -n 1 "$scratch/stderr"
echo "exit status $status"
echo "$(find "$scratch/archive" -name '*.dat' | wc -l) of $count DAT files archived," \
  "$(find "$scratch/in" -name '*.csv' | wc -l) CSV files written"
