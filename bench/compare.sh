#!/usr/bin/env bash
# Times fbf2csv against the floor and a peer, on the same generated data, in one run:
#   - one large file: fbf2csv, a `dd bs=4096` copy of the same file (the floor for the
#     read and write pattern), the same copy with conv=fdatasync (the floor for writing
#     it durably: the data is on disk when dd ends), the I/O floor (bench/io_floor.cpp:
#     the program's own reads, growing from 4 KiB, and as many bytes written in 4 KiB
#     pieces as the program writes, then fdatasync), the same floor with every read
#     4 KiB, and the plain awk converter under mawk (the peer), after checking with cmp
#     that awk and fbf2csv make the same bytes;
#   - two large files at once against one;
#   - 1,000 files of 100 KB and 10,000 files of 10 KB against one file of 100 MB.
# Prints the median of RUNS runs of each, as seconds (with the fastest and the slowest
# run) and input MB/s, the CPU time (user and system, with its lowest and highest
# run) and the user CPU time, the ratios of wall and of CPU time, and the user CPU
# time per input byte.
# With BASELINE set to a second fbf2csv command (e.g. an earlier build), every fbf2csv
# case runs with both programs, interleaved, and the figures of both are printed one
# under the other with the ratio PROGRAM / BASELINE.
# With the default PROGRAM, every fbf2csv case also runs with the narrower lane sets
# of util/lanes.h, each a release build that stops at it (LANE_SETS, "sse2 words" by
# default: build/release-sse2 with FBF2CSV_NO_AVX2, build/release-words with
# FBF2CSV_PORTABLE, configured when missing), so each implementation has its lines.
# Every build of the default PROGRAM is brought up to date before the runs.
# Usage: bench/compare.sh [SIZE_MB] [RUNS]      (defaults: 200 MB, 5 runs)
# Environment: PROGRAM, DATA (see bench/common.sh), BASELINE (none by default),
# LANE_SETS (empty: the program alone).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

size=${1:-200}
runs=${2:-5}
ensureProgram
# The fbf2csv commands compared, each with its name and key: the program, the
# program stopped at each narrower lane set, the baseline.
if grep -qw avx2 /proc/cpuinfo; then widest=avx2; else widest=sse2; fi
names=("fbf2csv")
keys=(p)
commands=("$PROGRAM")
if [[ $PROGRAM == build/release/src/fbf2csv ]]; then
  cmake --build build/release --target fbf2csv >&2
  names[0]="fbf2csv ($widest)"
  for set in ${LANE_SETS-sse2 words}; do
    case $set in
      sse2) option=-DFBF2CSV_NO_AVX2=ON ;;
      words) option=-DFBF2CSV_PORTABLE=ON ;;
      *) echo "no such lane set: $set" >&2; exit 1 ;;
    esac
    if [[ ! -e build/release-$set/CMakeCache.txt ]]; then
      echo "configuring the release program stopped at $set" >&2
      cmake -S . -B "build/release-$set" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DFBF2CSV_BUILD_TESTS=OFF "$option" >/dev/null
    fi
    # Brought up to date before every run, so that no figure is taken on a stale build.
    cmake --build "build/release-$set" --target fbf2csv >&2
    names+=("fbf2csv ($set)")
    keys+=("$set")
    commands+=("build/release-$set/src/fbf2csv")
  done
fi
withBaseline=0
if [[ -n ${BASELINE:-} ]]; then
  read -ra baseline <<<"$BASELINE"
  command -v "${baseline[0]}" >/dev/null || [[ -x ${baseline[0]} ]] ||
    { echo "no baseline program: $BASELINE" >&2; exit 1; }
  names+=("baseline")
  keys+=(b)
  commands+=("$BASELINE")
  withBaseline=1
fi
if ! command -v mawk >/dev/null; then
  echo "mawk is missing: scripts/install-dependencies.sh installs it" >&2
  exit 1
fi
floor=$(ioFloor)

large=$(pristineFolder "large-${size}mb" --mb "$size" --files 2 --seed 1)
hundred=$(pristineFolder "single-100mb" --mb 100 --files 1 --seed 2)
small=$(pristineFolder "small-1000x100kb" --mb 0.1 --files 1000 --seed 3)
tiny=$(pristineFolder "small-10000x10kb" --mb 0.01 --files 10000 --seed 4)

mkdir -p "$DATA"
scratch=$(mktemp -d "$DATA/run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The first of the two large files serves as the one large file.
mkdir "$scratch/one"
ln "$large/R000001.DAT" "$scratch/one/"
one=$scratch/one
input=$one/R000001.DAT
# One line per timed run: KEY WALL CPU USER FAILED (CPU: user and system; FAILED: 1
# when an fbf2csv run did not end with status 0 and every DAT file archived).
times=$scratch/times
: >"$times"
: >"$scratch/failures"

# timed OUT COMMAND...: runs the command with its standard output into OUT and
# its standard error into $scratch/stderr, and prints its wall time, its CPU
# time (user and system) and its user CPU time in seconds, and its exit status.
# The times come from bench/child_times.py, to the microsecond: the wall time
# around the child alone, the CPU times as wait4 gives them.
timed() {
  local out=$1
  shift
  rm -f "$scratch/cpu"
  python3 bench/child_times.py "$scratch/cpu" "$@" >"$out" 2>"$scratch/stderr" || true
  awk '{ printf "%.6f %.6f %.6f %d\n", $1 / 1e6, ($2 + $3) / 1e6, $2 / 1e6, $4 }' "$scratch/cpu"
}

# keep KEY NAME "WALL CPU STATUS": records a run of a command that must not fail
# (dd, awk); a failure ends the script.
keep() {
  local status=${3##* }
  if ((status != 0)); then
    echo "$2 ended with exit status $status:" >&2
    head -n 5 "$scratch/stderr" >&2
    exit 1
  fi
  echo "$1 ${3% *} 0" >>"$times"
}

# runProgram KEY PRISTINE COMMAND...: converts a fresh set of links to the
# pristine files with the fbf2csv command. A run that fails or leaves a DAT file
# behind is recorded as failed, with its first line of standard error.
runProgram() {
  local key=$1 pristine=$2 result status expected archived
  shift 2
  freshSource "$pristine" "$scratch/source"
  rm -rf "$scratch/archive"
  mkdir "$scratch/archive"
  sync
  result=$(timed "$scratch/stdout" "$@" -source "$scratch/source" -archive "$scratch/archive")
  status=${result##* }
  expected=$(find "$pristine" -maxdepth 1 -name '*.DAT' | wc -l)
  archived=$(find "$scratch/archive" -name '*.DAT' | wc -l)
  if ((status != 0 || archived != expected)); then
    echo "$key: exit status $status, $archived of $expected files archived;" \
      "$(grep -c . "$scratch/stderr") lines on standard error, the first: $(head -n 1 "$scratch/stderr")" \
      >>"$scratch/failures"
    echo "$key ${result% *} 1" >>"$times"
  else
    echo "$key ${result% *} 0" >>"$times"
  fi
}

# runBoth NAME PRISTINE: runs every fbf2csv command over PRISTINE; each run starts
# with the next command in turn, so that none always goes first.
runBoth() {
  local count=${#commands[@]} n index command
  for ((n = 0; n < count; n++)); do
    index=$(((n + run - 1) % count))
    read -ra command <<<"${commands[index]}"
    runProgram "${keys[index]}.$1" "$2" "${command[@]}"
  done
}

runDd() { # KEY NAME [DD-OPERAND...]
  rm -f "$scratch/copy"
  sync
  keep "$1" "$2" "$(timed /dev/null dd if="$input" of="$scratch/copy" bs=4096 status=none "${@:3}")"
}

runFloor() { # KEY NAME [FLOOR-OPTION...]
  rm -f "$scratch/floor.csv"
  sync
  keep "$1" "$2" "$(timed /dev/null "$floor" "${@:3}" "$input" "$scratch/floor.csv" "$csvBytes")"
}

runAwk() {
  rm -f "$scratch/awk.csv"
  sync
  keep awk "the awk converter" "$(timed "$scratch/awk.csv" mawk -v tz=-5 -f bench/awk_converter.awk "$input")"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores," \
  "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo), Linux $(uname -r)"
echo "file system of $DATA: $(findmnt -n -o FSTYPE,OPTIONS -T "$DATA" 2>/dev/null || echo unknown)"
echo "programs:$(for ((n = 0; n < ${#names[@]}; n++)); do printf ' %s = %s;' "${names[n]}" "${commands[n]}"; done)"
echo "awk peer: $(mawk -W version 2>&1 | head -n 1)"

# sameBytes NAME COMMAND...: the command must convert the one large file
# without a failure and make the same bytes as the awk converter.
sameBytes() {
  local name=$1
  shift
  runProgram check "$one" "$@"
  if [[ -s $scratch/failures ]]; then
    echo "the $name failed on one file: $(cat "$scratch/failures")" >&2
    exit 1
  fi
  if ! cmp "$scratch/source/R000001.csv" "$scratch/awk.csv"; then
    echo "the awk converter and the $name disagree; no figures taken" >&2
    exit 1
  fi
}

# The peer must make the same bytes as fbf2csv, or the comparison means nothing.
runAwk
for ((n = 0; n < ${#commands[@]}; n++)); do
  read -ra command <<<"${commands[n]}"
  sameBytes "${names[n]}" "${command[@]}"
done
records=$(($(wc -l <"$scratch/awk.csv") - 1))
csvBytes=$(wc -c <"$scratch/awk.csv")
echo "cmp: the awk converter and every fbf2csv command make the same" \
  "$(wc -c <"$scratch/awk.csv") bytes ($records rows) from $(wc -c <"$input") bytes"
: >"$times"

waitForQuiet
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
  echo "run $run of $runs" >&2
  runDd dd "dd"
  runDd ddsync "dd conv=fdatasync" conv=fdatasync
  runFloor floor "the I/O floor"
  runFloor floor4k "the I/O floor, 4 KiB reads" --reads 4096
  runBoth one "$one"
  runAwk
  runBoth two "$large"
  runBoth hundred "$hundred"
  runBoth small "$small"
  runBoth tiny "$tiny"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -s $scratch/failures ]]; then
  echo "failed runs:"
  sed 's/^/  /' "$scratch/failures"
fi

awk -v runs="$runs" -v withBaseline="$withBaseline" -v keyList="${keys[*]}" \
  -v nameList="$(printf '%s\n' "${names[@]}")" \
  -v b1="$(datBytes "$one")" -v b2="$(datBytes "$large")" -v bh="$(datBytes "$hundred")" \
  -v bs="$(datBytes "$small")" -v bt="$(datBytes "$tiny")" "$awkMedian"'
  {
    wallList[$1] = wallList[$1] " " $2; cpuList[$1] = cpuList[$1] " " $3
    userList[$1] = userList[$1] " " $4; failed[$1] += $5
  }
  END {
    programs = split(keyList, prefix, " ")
    split(nameList, programName, "\n")
    for (n = 1; n <= programs; n++) prefix[n] = prefix[n] "."
    for (key in wallList) {
      wall[key] = median(wallList[key]); fastest[key] = low; slowest[key] = high
      cpu[key] = median(cpuList[key]); cpuLow[key] = low; cpuHigh[key] = high
      user[key] = median(userList[key]); userLow[key] = low; userHigh[key] = high
    }
    printf "\nmedian of %d runs, MB = 1,000,000 bytes of input; wall time [fastest, slowest run],\n", runs
    printf "input MB/s, CPU time\n"
    printf "one file of %.1f MB:\n", b1 / 1e6
    row("dd bs=4096 copy", "dd", b1)
    row("dd bs=4096 conv=fdatasync", "ddsync", b1)
    row("I/O floor", "floor", b1)
    row("I/O floor, 4 KiB reads", "floor4k", b1)
    both("fbf2csv", "one", b1)
    row("awk converter (mawk)", "awk", b1)
    printf "two files of %.1f MB at once:\n", b2 / 2e6
    both("fbf2csv", "two", b2)
    printf "one file of %.1f MB, 1,000 files of %.1f KB and 10,000 files of %.1f KB:\n",
      bh / 1e6, bs / 1000e3, bt / 10000e3
    both("fbf2csv, one file", "hundred", bh)
    both("fbf2csv, 1,000 files", "small", bs)
    both("fbf2csv, 10,000 files", "tiny", bt)

    printf "\nratios of wall time (in brackets: the same ratio of CPU time)%s:\n",
      (programs > 1 ? "; one column per fbf2csv command, in the order above" : "")
    ratios("fbf2csv time / dd time", "one", "dd", "", 0, "time")
    ratios("fbf2csv time / dd fdatasync time", "one", "ddsync", "<=", 1.0, "time")
    ratios("fbf2csv / awk throughput", "awk", "one", ">=", 10, "throughput")
    ratios("two files / one file throughput", "one", "two", ">=", 1.7, "two")
    ratios("1,000 small files / one file time", "small", "hundred", "<=", 2, "time")
    ratios("10,000 small files / one file time", "tiny", "hundred", "", 0, "time")
    printf "\nratios of CPU time (user and system; in brackets: the same ratio of wall time):\n"
    ratios("fbf2csv CPU / dd CPU", "one", "dd", "<=", 0.75, "cpu")
    ratios("fbf2csv CPU / dd fdatasync CPU", "one", "ddsync", "", 0, "cpu")
    ratios("fbf2csv CPU / I/O floor CPU", "one", "floor", "", 0, "cpu")
    ratios("awk CPU / fbf2csv CPU", "awk", "one", ">=", 15, "cpu")
    ratios("fbf2csv CPU / floor (4 KiB reads) CPU", "one", "floor4k", "<=", 1.25, "cpu")
    printf "\nuser CPU per input byte, one file [lowest, highest run]:\n"
    for (n = 1; n <= programs; n++) perByte(prefix[n], programName[n])
  }
  function perByte(prefix, name,   key) {
    key = prefix "one"
    printf "  %-34s %6.3f ns [%5.3f, %5.3f]   target <= 0.55: %s\n", name, user[key] * 1e9 / b1,
      userLow[key] * 1e9 / b1, userHigh[key] * 1e9 / b1,
      failed[key] ? "FAILED RUNS" : user[key] * 1e9 / b1 <= 0.55 ? "reached" : "MISSED"
  }
  function row(name, key, bytes,   note) {
    note = failed[key] ? sprintf("   %d of %d runs FAILED", failed[key], runs) : ""
    printf "  %-30s %8.3f s [%7.3f, %7.3f] %8.1f MB/s %7.2f s CPU [%5.2f, %5.2f], %5.2f s user%s\n",
      name, wall[key], fastest[key], slowest[key], bytes / 1e6 / wall[key], cpu[key],
      cpuLow[key], cpuHigh[key], user[key], note
  }
  # both NAME CASE BYTES: the row of each fbf2csv command, and with a baseline the
  # ratio of each to it
  function both(name, key, bytes,   n, label) {
    for (n = 1; n <= programs; n++) {
      label = name
      sub(/^fbf2csv/, programName[n], label)
      row(label, prefix[n] key, bytes)
      if (withBaseline && prefix[n] != "b.") {
        printf "    %-28s %8.2f (%s)\n", "/ baseline time", wall[prefix[n] key] / wall["b." key],
          cpuRatio(cpu[prefix[n] key], cpu["b." key])
      }
    }
  }
  # One ratio line: the wall ratio, the CPU ratio in brackets (with KIND "cpu" the
  # other way round), the verdict, and the same for every other fbf2csv command. The ratio is time A / time B (for a throughput ratio the
  # caller puts the slower case first), or with KIND "two" the throughput of the two
  # files (B) over that of the one file (A). dd and awk are the same for both programs.
  function ratios(name, a, b, relation, target, kind,   line, n) {
    line = sprintf("  %-34s %s", name, ratio(prefix[1], a, b, relation, target, kind))
    for (n = 2; n <= programs; n++) line = line "   " ratio(prefix[n], a, b, relation, target, kind)
    if (relation != "") line = line sprintf("   target %s %s", relation, target)
    print line
  }
  # A CPU time of none (a run too short to be charged any) is "-", not a ratio.
  function cpuRatio(a, b) { return b > 0 ? sprintf("%5.2f", a / b) : "    -" }
  function ratio(prefix, a, b, relation, target, kind,   ka, kb, r, text, ok) {
    ka = (a ~ /^(dd|ddsync|floor|floor4k|awk)$/) ? a : prefix a
    kb = (b ~ /^(dd|ddsync|floor|floor4k|awk)$/) ? b : prefix b
    if (kind == "two") {
      r = (b2 / wall[kb]) / (b1 / wall[ka])
      text = sprintf("%6.2f        ", r)
    } else if (kind == "cpu") {
      r = cpu[kb] > 0 ? cpu[ka] / cpu[kb] : 0
      text = sprintf("%6.2f (%5.2f)", r, wall[ka] / wall[kb])
    } else {
      r = wall[ka] / wall[kb]
      text = sprintf("%6.2f (%s)", r, cpuRatio(cpu[ka], cpu[kb]))
    }
    if (failed[ka] || failed[kb]) return text " FAILED RUNS"
    if (relation == "") return text "            "
    ok = relation == "<=" ? r <= target : r >= target
    return text (ok ? " reached    " : " MISSED     ")
  }' "$times"
