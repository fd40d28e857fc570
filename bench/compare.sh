#!/usr/bin/env bash
# Times fbf2csv against the floor and a peer, on the same generated data, in one run:
#   - one large file: fbf2csv, a `dd bs=4096` copy of the same file (the floor for the
#     read and write pattern) and the plain awk converter under mawk (the peer), after
#     checking with cmp that awk and fbf2csv make the same bytes;
#   - two large files at once against one;
#   - 1,000 files of 100 KB against one file of 100 MB.
# Prints the median of RUNS runs of each, as seconds and input MB/s, the CPU time
# (user and system), and the ratios.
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

# timed OUT COMMAND...: runs the command with its standard output into OUT and
# its standard error into $scratch/stderr, and prints its wall time and its CPU
# time (user and system) in seconds; a failing command ends the script.
timed() {
  local out=$1 start end status=0
  shift
  start=$(now)
  /usr/bin/time -f '%U %S' -o "$scratch/cpu" "$@" >"$out" 2>"$scratch/stderr" || status=$?
  end=$(now)
  if ((status != 0)); then
    echo "$1 ended with exit status $status:" >&2
    head -n 5 "$scratch/stderr" >&2
    exit 1
  fi
  awk -v s="$start" -v e="$end" '{ printf "%.6f %.2f\n", e - s, $(NF - 1) + $NF }' "$scratch/cpu"
}

# runProgram PRISTINE: converts a fresh set of links to the pristine files.
runProgram() {
  freshSource "$1" "$scratch/source"
  rm -rf "$scratch/archive"
  mkdir "$scratch/archive"
  sync
  timed "$scratch/stdout" "${program[@]}" -source "$scratch/source" -archive "$scratch/archive"
  local expected archived
  expected=$(find "$1" -maxdepth 1 -name '*.DAT' | wc -l)
  archived=$(find "$scratch/archive" -name '*.DAT' | wc -l)
  if ((archived != expected)); then
    echo "fbf2csv archived $archived of $expected files" >&2
    exit 1
  fi
}

runDd() {
  rm -f "$scratch/copy"
  sync
  timed /dev/null dd if="$input" of="$scratch/copy" bs=4096 status=none
}

runAwk() {
  rm -f "$scratch/awk.csv"
  sync
  timed "$scratch/awk.csv" mawk -v tz=-5 -f bench/awk_converter.awk "$input"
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

# wallOf / cpuOf TIMES...: the median wall or CPU time of "WALL CPU" pairs.
wallOf() { median $(printf '%s\n' "$@" | cut -d' ' -f1); }
cpuOf() { median $(printf '%s\n' "$@" | cut -d' ' -f2); }

bytesOne=$(datBytes "$one")
bytesTwo=$(datBytes "$large")
bytesHundred=$(datBytes "$hundred")
bytesSmall=$(datBytes "$small")
awk -v runs="$runs" \
  -v dd="$(wallOf "${tDd[@]}")" -v prog="$(wallOf "${tProgram[@]}")" \
  -v peer="$(wallOf "${tAwk[@]}")" -v two="$(wallOf "${tTwo[@]}")" \
  -v hundred="$(wallOf "${tHundred[@]}")" -v small="$(wallOf "${tSmall[@]}")" \
  -v cdd="$(cpuOf "${tDd[@]}")" -v cprog="$(cpuOf "${tProgram[@]}")" \
  -v cpeer="$(cpuOf "${tAwk[@]}")" -v ctwo="$(cpuOf "${tTwo[@]}")" \
  -v chundred="$(cpuOf "${tHundred[@]}")" -v csmall="$(cpuOf "${tSmall[@]}")" \
  -v b1="$bytesOne" -v b2="$bytesTwo" -v bh="$bytesHundred" -v bs="$bytesSmall" '
  function row(name, bytes, seconds, cpu) {
    printf "  %-28s %8.3f s %9.1f MB/s %8.2f s CPU\n", name, seconds, bytes / 1e6 / seconds, cpu
  }
  function verdict(ok) { return ok ? "reached" : "MISSED" }
  BEGIN {
    printf "\nmedian of %d runs, MB = 1,000,000 bytes of input; wall time, input MB/s, CPU time\n", runs
    printf "one file of %.1f MB:\n", b1 / 1e6
    row("dd bs=4096 copy", b1, dd, cdd)
    row("fbf2csv", b1, prog, cprog)
    row("awk converter (mawk)", b1, peer, cpeer)
    printf "two files of %.1f MB at once:\n", b2 / 2e6
    row("fbf2csv", b2, two, ctwo)
    printf "one file of %.1f MB, and 1,000 files of %.1f KB:\n", bh / 1e6, bs / 1000e3
    row("fbf2csv, one file", bh, hundred, chundred)
    row("fbf2csv, 1,000 files", bs, small, csmall)
    printf "\nratios of wall time (in brackets: the same ratio of CPU time):\n"
    r = prog / dd
    printf "  fbf2csv time / dd time             %6.2f (%4.2f)   target <= 1.5: %s\n", r, cprog / cdd, verdict(r <= 1.5)
    r = peer / prog
    printf "  fbf2csv / awk throughput           %6.2f (%4.2f)   target >= 6: %s\n", r, cpeer / cprog, verdict(r >= 6)
    r = (b2 / two) / (b1 / prog)
    printf "  two files / one file throughput    %6.2f          target >= 1.7: %s\n", r, verdict(r >= 1.7)
    r = small / hundred
    printf "  1,000 small files / one file time  %6.2f (%4.2f)   target <= 2: %s\n", r, csmall / chundred, verdict(r <= 2)
  }'
