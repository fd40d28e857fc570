#!/usr/bin/env bash
# Instructions per input byte of each fbf2csv program on one generated file, counted
# by cachegrind (valgrind): a figure that does not depend on the machine's load, so it
# can be taken on a busy machine. Also prints the MD5 sum of each program's CSV file:
# the programs must all make the same bytes.
# Usage: bench/instructions.sh [SIZE_MB] [PROGRAM...]   (defaults: 20 MB; the release
#   program and the release builds stopped at each narrower lane set, as compare.sh
#   builds them: build/release, build/release-sse2, build/release-words)
# Environment: DATA (see bench/common.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

size=${1:-20}
shift || true
if (($# == 0)); then
  # Every build is brought up to date before it is counted, so that no figure is
  # taken on a program older than its sources.
  [[ -e build/release/CMakeCache.txt ]] || cmake --preset release >/dev/null
  cmake --build build/release --target fbf2csv >&2
  for set in sse2 words; do
    case $set in
      sse2) option=-DFBF2CSV_NO_AVX2=ON ;;
      words) option=-DFBF2CSV_PORTABLE=ON ;;
    esac
    if [[ ! -e build/release-$set/CMakeCache.txt ]]; then
      echo "configuring the release program stopped at $set" >&2
      cmake -S . -B "build/release-$set" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DFBF2CSV_BUILD_TESTS=OFF "$option" >/dev/null
    fi
    cmake --build "build/release-$set" --target fbf2csv >&2
  done
  set -- build/release/src/fbf2csv build/release-sse2/src/fbf2csv build/release-words/src/fbf2csv
fi
command -v valgrind >/dev/null ||
  { echo "valgrind is missing: scripts/install-dependencies.sh installs it" >&2; exit 1; }

pristine=$(pristineFolder "large-${size}mb" --mb "$size" --files 2 --seed 1)
mkdir -p "$DATA"
scratch=$(mktemp -d "$DATA/instructions.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bytes=$(stat -c %s "$pristine/R000001.DAT")
echo "input: $pristine/R000001.DAT, $bytes bytes"
for program in "$@"; do
  rm -rf "$scratch/source" "$scratch/archive"
  mkdir "$scratch/source" "$scratch/archive"
  ln "$pristine/R000001.DAT" "$scratch/source/"
  read -ra command <<<"$program"
  valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$scratch/out" \
    "${command[@]}" -source "$scratch/source" -archive "$scratch/archive" \
    >/dev/null 2>"$scratch/stderr" ||
    { echo "$program failed:" >&2; tail -n 5 "$scratch/stderr" >&2; exit 1; }
  instructions=$(awk '/^summary:/ { print $2 }' "$scratch/out")
  sum=$(md5sum <"$scratch/source/R000001.csv" | cut -d' ' -f1)
  awk -v p="$program" -v i="$instructions" -v b="$bytes" -v s="$sum" \
    'BEGIN { printf "  %-50s %6.3f instructions per byte (%d)   CSV md5 %s\n", p, i / b, i, s }'
done
