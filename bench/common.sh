# shellcheck shell=bash
# Shared by the benchmark scripts; sourced, not run. Expects to be in the
# repository's root folder.
#
# Settings, from the environment:
#   PROGRAM  the command that runs fbf2csv (default build/release/src/fbf2csv, built
#            when missing); may carry a launcher, e.g. cmake/run-under-wine.sh PREFIX EXE
#   DATA     where generated input is kept between runs (default build/bench-data)
#   QUIET_WAIT  seconds to wait for a quiet machine before taking figures (default 60)
#   CXX      the compiler for bench/job_floor.cpp (default g++)

PROGRAM=${PROGRAM:-build/release/src/fbf2csv}
DATA=${DATA:-build/bench-data}
read -ra program <<<"$PROGRAM"

ensureProgram() {
  if [[ $PROGRAM == build/release/src/fbf2csv && ! -x $PROGRAM ]]; then
    echo "building the release program" >&2
    cmake --preset release >/dev/null
    cmake --build --preset release --target fbf2csv >&2
  fi
  command -v "${program[0]}" >/dev/null || [[ -x ${program[0]} ]] ||
    { echo "no program: $PROGRAM" >&2; exit 1; }
}

# jobFloor: prints the path of the job floor program (bench/job_floor.cpp),
# building it into $DATA when it is missing or older than its source.
jobFloor() {
  local binary=$DATA/job_floor
  if [[ ! -x $binary || bench/job_floor.cpp -nt $binary ]]; then
    echo "building $binary" >&2
    mkdir -p "$DATA"
    "${CXX:-g++}" -std=c++23 -O2 -Wall -Wextra -pthread -o "$binary" bench/job_floor.cpp >&2
  fi
  echo "$binary"
}

# ioFloor: prints the path of the one-file I/O floor program (bench/io_floor.cpp),
# building it into $DATA when it is missing or older than its source.
ioFloor() {
  local binary=$DATA/io_floor
  if [[ ! -x $binary || bench/io_floor.cpp -nt $binary ]]; then
    echo "building $binary" >&2
    mkdir -p "$DATA"
    "${CXX:-g++}" -std=c++23 -O2 -Wall -Wextra -o "$binary" bench/io_floor.cpp >&2
  fi
  echo "$binary"
}

# pristineFolder NAME GENERATOR-OPTIONS...: prints the folder that holds the
# files the generator makes with these options, generating them on first use.
pristineFolder() {
  local folder=$DATA/$1
  shift
  if [[ ! -e $folder/.complete ]]; then
    echo "generating $folder ($*)" >&2
    rm -rf "$folder"
    python3 bench/generate_dat.py --out "$folder" "$@" >&2
    touch "$folder/.complete"
  fi
  echo "$folder"
}

# freshSource PRISTINE TARGET: an empty TARGET folder holding hard links to the
# pristine DAT files, so that a run can move them away without any copying.
freshSource() {
  rm -rf "$2"
  mkdir -p "$2"
  find "$1" -maxdepth 1 -name '*.DAT' -exec ln -t "$2" {} +
}

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# The median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# An awk function for the programs that print tables: median(LIST) of the
# numbers in a blank-separated list, which also sets the globals low and high
# to its smallest and largest. Put in front of a program: awk "$awkMedian"'...'.
# shellcheck disable=SC2034  # used by the scripts that source this file
awkMedian='
  function median(list,   i, j, v, sorted, n) {
    n = split(list, sorted, " ")
    for (i = 2; i <= n; i++) {  # insertion sort: a handful of runs
      v = sorted[i]
      for (j = i - 1; j >= 1 && sorted[j] + 0 > v + 0; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    low = sorted[1]; high = sorted[n]
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
'

# Total size in bytes of the DAT files in a folder.
datBytes() { find "$1" -maxdepth 1 -name '*.DAT' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# cpuBusy: the share (in %) of the processors' time spent busy over the next second.
cpuBusy() {
  local before after
  before=$(head -n 1 /proc/stat)
  sleep 1
  after=$(head -n 1 /proc/stat)
  awk -v a="$before" -v b="$after" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 2; i <= n; i++) { d = y[i] - x[i]; total += d; if (i == 5 || i == 6) idle += d }
    printf "%.0f\n", (total > 0 ? 100 * (total - idle) / total : 0) }'
}

# Waits (up to QUIET_WAIT seconds, a minute by default) until the processors are
# busy less than half of a second, so that figures are taken on a quiet machine,
# and prints that share and the load average. (Threads waiting for the disk count
# in the load average: right after a run over thousands of files it stays high
# for minutes on an idle machine, so the wait goes by the processors' time.)
waitForQuiet() {
  local busy=0
  for _ in $(seq "${QUIET_WAIT:-60}"); do
    busy=$(cpuBusy)
    ((busy < 50)) && break
  done
  echo "processors busy ${busy} % of the last second; load average:" \
    "$(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2
}
