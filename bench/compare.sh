#!/usr/bin/env bash
# Times fbf2csv against the floor and a peer, on the same generated data, in one run:
#   - one large file: fbf2csv, a `dd bs=4096` copy of the same file (the floor for the
#     read and write pattern) and the plain awk converter under mawk (the peer), after
#     checking with cmp that awk and fbf2csv make the same bytes;
#   - two large files at once against one;
#   - 1,000 files of 100 KB against one file of 100 MB.
# Prints the median of RUNS runs of each, as seconds and input MB/s, and the ratios.
# Usage: bench/compare.sh [SIZE_MB] [RUNS]      (defaults: 200 MB, 5 runs)
# Environment: PROGRAM, DATA (see bench/common.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

size=${1:-200}
runs=${2:-5}
ensureProgram
if ! command -v mawk >/dev/null; then
  echo "installing mawk" >&2
  apt-get install -y mawk >&2
fi

large=$(pristineFolder "large-${size}mb" --mb "$size" --files 2 --seed 1)
hundred=$(pristineFolder "single-100mb" --mb 100 --files 1 --seed 2)
small=$(pristineFolder "small-1000x100kb" --mb 0.1 --files 1000 --seed 3)

mkdir -p "$DATA"
scratch=$(mktemp -d "$DATA/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The first of the two large files serves as the one large file.
mkdir "$scratch/one"
ln "$large/R000001.DAT" "$scratch/one/"
one=$scratch/one
input=$one/R000001.DAT

# runProgram PRISTINE: converts a fresh set of links to the pristine files and
# prints the wall time in seconds.
runProgram() {
  freshSource "$1" "$scratch/source"
  rm -rf "$scratch/archive"
  mkdir "$scratch/archive"
  sync
  local start end status=0
  start=$(now)
  "${program[@]}" -source "$scratch/source" -archive "$scratch/archive" \
    >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  end=$(now)
  if ((status != 0)); then
    echo "fbf2csv ended with exit status $status:" >&2
    head -n 5 "$scratch/stderr" "$scratch/stdout" >&2
    exit 1
  fi
  local expected archived
  expected=$(find "$1" -maxdepth 1 -name '*.DAT' | wc -l)
  archived=$(find "$scratch/archive" -name '*.DAT' | wc -l)
  if ((archived != expected)); then
    echo "fbf2csv archived $archived of $expected files" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

runDd() {
  rm -f "$scratch/copy"
  sync
  local start end
  start=$(now)
  dd if="$input" of="$scratch/copy" bs=4096 status=none
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

runAwk() {
  rm -f "$scratch/awk.csv"
  sync
  local start end
  start=$(now)
  mawk -v tz=-5 -f bench/awk_converter.awk "$input" >"$scratch/awk.csv"
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f\n", e - s }'
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r)"
echo "program: $PROGRAM; awk peer: $(mawk -W version 2>&1 | head -n 1)"

# The peer must make the same bytes as fbf2csv, or the comparison means nothing.
runProgram "$one" >/dev/null
runAwk >/dev/null
if ! cmp "$scratch/source/R000001.csv" "$scratch/awk.csv"; then
  echo "the awk converter and fbf2csv disagree; no figures taken" >&2
  exit 1
fi
records=$(($(wc -l <"$scratch/awk.csv") - 1))
echo "cmp: the awk converter and fbf2csv make the same $(wc -c <"$scratch/awk.csv") bytes" \
  "($records rows) from $(wc -c <"$input") bytes"

waitForQuiet
declare -a tDd tProgram tAwk tTwo tHundred tSmall
for ((run = 1; run <= runs; run++)); do
  echo "run $run of $runs" >&2
  tDd+=("$(runDd)")
  tProgram+=("$(runProgram "$one")")
  tAwk+=("$(runAwk)")
  tTwo+=("$(runProgram "$large")")
  tHundred+=("$(runProgram "$hundred")")
  tSmall+=("$(runProgram "$small")")
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

bytesOne=$(datBytes "$one")
bytesTwo=$(datBytes "$large")
bytesHundred=$(datBytes "$hundred")
bytesSmall=$(datBytes "$small")
awk -v runs="$runs" \
  -v dd="$(median "${tDd[@]}")" -v prog="$(median "${tProgram[@]}")" \
  -v peer="$(median "${tAwk[@]}")" -v two="$(median "${tTwo[@]}")" \
  -v hundred="$(median "${tHundred[@]}")" -v small="$(median "${tSmall[@]}")" \
  -v b1="$bytesOne" -v b2="$bytesTwo" -v bh="$bytesHundred" -v bs="$bytesSmall" '
  function row(name, bytes, seconds) {
    printf "  %-34s %8.3f s %9.1f MB/s\n", name, seconds, bytes / 1e6 / seconds
  }
  function verdict(ok) { return ok ? "reached" : "MISSED" }
  BEGIN {
    printf "\nmedian of %d runs, MB = 1,000,000 bytes of input\n", runs
    printf "one file of %.1f MB:\n", b1 / 1e6
    row("dd bs=4096 copy", b1, dd)
    row("fbf2csv", b1, prog)
    row("awk converter (mawk)", b1, peer)
    printf "two files of %.1f MB at once:\n", b2 / 2e6
    row("fbf2csv", b2, two)
    printf "one file of %.1f MB, and 1,000 files of %.1f KB:\n", bh / 1e6, bs / 1000e3
    row("fbf2csv, one file", bh, hundred)
    row("fbf2csv, 1,000 files", bs, small)
    printf "\nratios:\n"
    r = prog / dd
    printf "  fbf2csv time / dd time             %6.2f   (target <= 1.5: %s)\n", r, verdict(r <= 1.5)
    r = (b1 / prog) / (b1 / peer)
    printf "  fbf2csv / awk throughput           %6.2f   (target >= 6: %s)\n", r, verdict(r >= 6)
    r = (b2 / two) / (b1 / prog)
    printf "  two files / one file throughput    %6.2f   (target >= 1.7: %s)\n", r, verdict(r >= 1.7)
    r = small / hundred
    printf "  1,000 small files / one file time  %6.2f   (target <= 2: %s)\n", r, verdict(r <= 2)
  }'
