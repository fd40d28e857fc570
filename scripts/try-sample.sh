#!/usr/bin/env bash
# Installs what is missing, builds the release program and converts a copy of
# the sample folder (samples/AMR), then shows what the run left behind.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
cmake --preset release >/dev/null
cmake --build --preset release --target fbf2csv

scratch=$(mktemp -d)
cp -R samples/AMR "$scratch/AMR"
mkdir -p "$scratch/AMR/PPSource"
echo
echo "== Running: fbf2csv -source $scratch/AMR -archive $scratch/AMR/PPSource -timezone -5"
status=0
build/release/src/fbf2csv -source "$scratch/AMR" -archive "$scratch/AMR/PPSource" \
  -timezone -5 || status=$?
echo "== Exit status: $status"
echo
echo "== What the run left behind in $scratch/AMR:"
(cd "$scratch/AMR" && find . -type f | sort)
for csv in "$scratch"/AMR/*.csv; do
  echo
  echo "== $(basename "$csv"):"
  cat "$csv"
done
