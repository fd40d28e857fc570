#!/usr/bin/env bash
# Times the Windows build of fbf2csv under Wine against a floor made of the same
# Windows calls (bench/windows_floor.cpp: open, 4 KiB ReadFile/WriteFile copy,
# FlushFileBuffers, MoveFileExW), on the same generated data:
#   - Wine's start on its own: the floor and fbf2csv.exe over an empty folder;
#   - one file of SIZE_MB (200 by default): fbf2csv.exe, the floor with a thread
#     per file and the floor one file after another, and the Linux build of
#     fbf2csv (native, no Wine) for its CPU time;
#   - 1,000 files of 100 KB: fbf2csv.exe and the floor in both modes;
#   - 1,000 bare threads (the floor's threads mode): the price of a thread start.
# RUNS runs of each, interleaved. Prints the median wall time with the fastest and
# the slowest run, the CPU time of the process (user and system, bench/child_times.py),
# the CPU time of the Wine server apart (from its /proc/PID/stat), and the ratios
# fbf2csv.exe / floor.
# Usage: bench/windows.sh [SIZE_MB]
# Environment: DATA (see bench/common.sh), RUNS (5), EXE (the Windows program,
# build/windows-release/src/fbf2csv.exe, never built here), LINUX_PROGRAM
# (build/release/src/fbf2csv; its line is left out when missing), MINGW_CXX (the
# compiler for the floor, x86_64-w64-mingw32-g++-posix), BENCH_WINEPREFIX (the Wine
# prefix, $DATA/wineprefix: one of the benchmark's own, whose Wine server it starts
# and ends), FBF2CSV_WINESERVER (as for cmake/run-under-wine.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

size=${1:-200}
runs=${RUNS:-5}
exe=${EXE:-build/windows-release/src/fbf2csv.exe}
linuxProgram=${LINUX_PROGRAM:-build/release/src/fbf2csv}
wineserver=${FBF2CSV_WINESERVER:-/usr/lib/wine/wineserver64}
[[ -f $exe ]] || { echo "no Windows program: $exe (cmake --build --preset windows-release)" >&2; exit 1; }
[[ -x $linuxProgram ]] || { echo "no Linux program $linuxProgram: its line is left out" >&2; linuxProgram=; }
mkdir -p "$DATA"
DATA=$(realpath "$DATA")
prefix=${BENCH_WINEPREFIX:-$DATA/wineprefix}
launcher=(cmake/run-under-wine.sh "$prefix")

# The floor, built when missing or older than its source.
floor=$DATA/windows_floor.exe
if [[ ! -f $floor || bench/windows_floor.cpp -nt $floor ]]; then
  echo "building $floor" >&2
  "${MINGW_CXX:-x86_64-w64-mingw32-g++-posix}" -std=c++23 -O2 -Wall -Wextra -static -municode \
    -o "$floor" bench/windows_floor.cpp >&2
fi

large=$(pristineFolder "large-${size}mb" --mb "$size" --files 2 --seed 1)
small=$(pristineFolder "small-1000x100kb" --mb 0.1 --files 1000 --seed 3)

scratch=$(mktemp -d "$DATA/windows.XXXXXX")
serverPid=
finish() {
  if [[ -n $serverPid ]]; then
    # Ends the prefix's server and its clients, Wine's services started above.
    "$wineserver" -k 2>/dev/null || kill "$serverPid" 2>/dev/null || true
    wait "$serverPid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
# The first of the two large files serves as the one large file; an empty folder
# for Wine's start.
mkdir "$scratch/one" "$scratch/empty"
ln "$large/R000001.DAT" "$scratch/one/"
one=$scratch/one

# windowsPath PATH: the Wine form of a Linux path (/x/y is Z:\x\y).
windowsPath() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s' "${path//\//\\}"
}

# The Wine server of the prefix, started here and kept running for the whole
# benchmark (so that no run pays for its start, nor for the start of Wine's
# services), in the foreground of a background job: its process id is known and
# its CPU time is read from /proc. A server left by an earlier use of the prefix
# is waited for first.
export WINEPREFIX=$prefix
[[ -f $prefix/.fbf2csv-ready ]] || # the launcher makes the prefix on first use
  "${launcher[@]}" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
"$wineserver" -w
"$wineserver" -f -p >/dev/null 2>&1 </dev/null &
serverPid=$!
sleep 1
kill -0 "$serverPid" 2>/dev/null || { echo "the Wine server did not start" >&2; exit 1; }
"${launcher[@]}" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true # starts Wine's services
ticks=$(getconf CLK_TCK)
serverTicks() { awk '{ print $14 + $15 }' "/proc/$serverPid/stat"; }

# One line per timed run: KEY WALL USER SYSTEM SERVER FAILED INSIDE (SERVER: the
# Wine server's CPU time during the run, "-" for the Linux program; FAILED: 1 when
# the run did not end with status 0 and every DAT file archived; INSIDE: the
# floor's own figure, seconds in the process or microseconds per thread, else "-").
times=$scratch/times
: >"$times"
: >"$scratch/failures"

# timed OUT COMMAND...: runs the command with its standard output into OUT and its
# standard error into $scratch/stderr; prints WALL USER SYSTEM SERVER STATUS.
timed() {
  local out=$1 before after
  shift
  rm -f "$scratch/cpu"
  before=$(serverTicks)
  python3 bench/child_times.py "$scratch/cpu" "$@" >"$out" 2>"$scratch/stderr" || true
  after=$(serverTicks)
  awk -v b="$before" -v a="$after" -v hz="$ticks" \
    '{ printf "%.6f %.6f %.6f %.2f %d\n", $1 / 1e6, $2 / 1e6, $3 / 1e6, (a - b) / hz, $4 }' "$scratch/cpu"
}

# run KEY PRISTINE KIND: a fresh set of links to the pristine files, converted or
# copied by KIND (exe, floor, serial, linux) into an empty output folder and moved
# into an empty archive folder.
run() {
  local key=$1 pristine=$2 kind=$3 result status expected archived inside server
  local source=$scratch/source output=$scratch/output archive=$scratch/archive commandLine
  freshSource "$pristine" "$source"
  rm -rf "$output" "$archive"
  mkdir "$output" "$archive"
  case $kind in
    exe) commandLine=("${launcher[@]}" "$exe" -source "$(windowsPath "$source")"
      -output "$(windowsPath "$output")" -archive "$(windowsPath "$archive")") ;;
    floor | serial)
      commandLine=("${launcher[@]}" "$floor" copy)
      [[ $kind == serial ]] && commandLine+=(--serial)
      commandLine+=("$(windowsPath "$source")" "$(windowsPath "$output")" "$(windowsPath "$archive")") ;;
    linux) commandLine=("$linuxProgram" -source "$source" -output "$output" -archive "$archive") ;;
  esac
  sync
  result=$(timed "$scratch/stdout" "${commandLine[@]}")
  status=${result##* }
  expected=$(find "$pristine" -maxdepth 1 -name '*.DAT' | wc -l)
  archived=$(find "$archive" -name '*.DAT' | wc -l)
  inside=$(sed -n 's/.*, \([0-9.]*\) s in the process.*/\1/p' "$scratch/stdout")
  [[ $kind == linux ]] && server=- || server=
  result=$(echo "$result" | awk -v server="$server" '{ print $1, $2, $3, server == "" ? $4 : server }')
  if ((status != 0 || archived != expected)); then
    echo "$key: exit status $status, $archived of $expected files archived;" \
      "the first line of standard error: $(head -n 1 "$scratch/stderr")" >>"$scratch/failures"
    echo "$key $result 1 ${inside:--}" >>"$times"
  else
    echo "$key $result 0 ${inside:--}" >>"$times"
  fi
}

# runThreads COUNT: the floor's bare threads.
runThreads() {
  local result status inside
  sync
  result=$(timed "$scratch/stdout" "${launcher[@]}" "$floor" threads "$1")
  status=${result##* }
  inside=$(sed -n 's/.*, \([0-9.]*\) us per thread.*/\1/p' "$scratch/stdout")
  ((status == 0)) || echo "threads $1: exit status $status: $(head -n 1 "$scratch/stderr")" >>"$scratch/failures"
  echo "threads ${result% *} $((status != 0)) ${inside:--}" >>"$times"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores," \
  "Linux $(uname -r), $(wine --version 2>/dev/null || echo 'Wine (version unknown)')"
echo "file system of $DATA: $(findmnt -n -o FSTYPE,OPTIONS -T "$DATA" 2>/dev/null || echo unknown)"
echo "program: $exe under cmake/run-under-wine.sh (prefix $prefix); floor: $floor;" \
  "Linux program: ${linuxProgram:-none}"

# The Windows program must make the same bytes as the Linux one, and the floor
# must copy the file, or the comparison means nothing.
run check "$one" exe
cp "$scratch/output/R000001.csv" "$scratch/windows.csv"
if [[ -n $linuxProgram ]]; then
  run check "$one" linux
  if cmp -s "$scratch/output/R000001.csv" "$scratch/windows.csv"; then
    echo "cmp: fbf2csv.exe and the Linux build make the same $(wc -c <"$scratch/windows.csv") bytes"
  else
    echo "cmp: fbf2csv.exe and the Linux build DIFFER on $one/R000001.DAT" >&2
  fi
fi
run check "$one" floor
cmp -s "$scratch/output/R000001.csv" "$one/R000001.DAT" ||
  { echo "the floor did not copy the file" >&2; exit 1; }
if [[ -s $scratch/failures ]]; then
  echo "a check run failed: $(cat "$scratch/failures")" >&2
  exit 1
fi
rm -f "$scratch/windows.csv"
: >"$times"

waitForQuiet
echo "uptime before: $(uptime)"
for ((round = 1; round <= runs; round++)); do
  echo "run $round of $runs" >&2
  run start.floor "$scratch/empty" floor
  run start.exe "$scratch/empty" exe
  run one.floor "$one" floor
  run one.serial "$one" serial
  run one.exe "$one" exe
  [[ -z $linuxProgram ]] || run one.linux "$one" linux
  run small.floor "$small" floor
  run small.serial "$small" serial
  run small.exe "$small" exe
  runThreads 1000
done
echo "uptime after: $(uptime)"
if [[ -s $scratch/failures ]]; then
  echo "failed runs:"
  sed 's/^/  /' "$scratch/failures"
fi

awk -v runs="$runs" -v b1="$(datBytes "$one")" -v bs="$(datBytes "$small")" "$awkMedian"'
  {
    wallList[$1] = wallList[$1] " " $2; userList[$1] = userList[$1] " " $3
    sysList[$1] = sysList[$1] " " $4; cpuList[$1] = cpuList[$1] " " ($3 + $4)
    serverList[$1] = serverList[$1] " " $5; allList[$1] = allList[$1] " " ($3 + $4 + $5)
    insideList[$1] = insideList[$1] " " $7; failed[$1] += $6; native[$1] = $5 == "-"
  }
  END {
    for (key in wallList) {
      wall[key] = median(wallList[key]); fastest[key] = low; slowest[key] = high
      user[key] = median(userList[key]); sys[key] = median(sysList[key])
      cpu[key] = median(cpuList[key]); server[key] = median(serverList[key])
      all[key] = median(allList[key]); inside[key] = median(insideList[key])
    }
    printf "\nmedian of %d runs; wall time [fastest, slowest run]; CPU time in seconds of the\n", runs
    printf "process from wait4 (user, system, both: the Wine process with all its threads\n"
    printf "and the launcher script, not the Wine server nor Wine'"'"'s services, which run apart);\n"
    printf "server: the Wine server'"'"'s CPU time during the run (its /proc/PID/stat); all: both\n"
    printf "  %-32s %8s %19s %7s %7s %7s %7s %7s\n", "", "wall s", "[fastest, slowest]",
      "user", "system", "u+s", "server", "all"
    printf "Wine'"'"'s start, an empty source folder:\n"
    row("floor copy (no file)", "start.floor")
    row("fbf2csv.exe", "start.exe")
    printf "one file of %.1f MB:\n", b1 / 1e6
    row("floor copy, a thread per file", "one.floor")
    row("floor copy, serial", "one.serial")
    row("fbf2csv.exe", "one.exe")
    if ("one.linux" in wall) row("fbf2csv, Linux build (no Wine)", "one.linux")
    printf "1,000 files of %.1f KB:\n", bs / 1000e3
    row("floor copy, a thread per file", "small.floor")
    row("floor copy, serial", "small.serial")
    row("fbf2csv.exe", "small.exe")
    printf "1,000 bare threads:\n"
    row("floor threads 1000", "threads")

    printf "\nfloor copy, time measured inside the process (no Wine start): one file %.3f s",
      inside["one.floor"]
    printf " (serial %.3f s); 1,000 files %.3f s (serial %.3f s)\n", inside["one.serial"],
      inside["small.floor"], inside["small.serial"]

    printf "\nratios fbf2csv.exe / floor; net: each time less the same program'"'"'s run over the\n"
    printf "empty folder (Wine'"'"'s start)\n"
    printf "  %-40s %7s %7s %7s %7s\n", "", "wall", "net", "u+s", "all"
    ratios("one file / floor, a thread per file", "one.exe", "one.floor")
    ratios("one file / floor, serial", "one.exe", "one.serial")
    ratios("1,000 files / floor, a thread per file", "small.exe", "small.floor")
    ratios("1,000 files / floor, serial", "small.exe", "small.serial")

    printf "\n1,000 files, per file, fbf2csv.exe less the floor with a thread per file: wall %.3f ms,",
      wall["small.exe"] - wall["small.floor"]
    printf " CPU of the process %.3f ms, of the server %.3f ms\n", cpu["small.exe"] - cpu["small.floor"],
      server["small.exe"] - server["small.floor"]

    printf "\nthread start under Wine, per thread (threads 1000 less the floor over the empty folder):\n"
    printf "  wall %.3f ms, CPU of the process %.3f ms, with the server %.3f ms;" \
      " inside the process %.1f us\n",
      (wall["threads"] - wall["start.floor"]), (cpu["threads"] - cpu["start.floor"]),
      (all["threads"] - all["start.floor"]), inside["threads"]

    printf "\nuser CPU on the one file of %.1f MB: fbf2csv.exe %.2f s, floor %.2f s, difference %.2f s",
      b1 / 1e6, user["one.exe"], user["one.floor"], user["one.exe"] - user["one.floor"]
    if ("one.linux" in wall) {
      share = quotient(user["one.exe"] - user["one.floor"], user["one.linux"])
      gsub(/ /, "", share)
      printf "; Linux build %.2f s (difference / Linux %s)", user["one.linux"], share
    }
    printf "\n"
  }
  function row(name, key,   note, serverText, allText) {
    note = failed[key] ? sprintf("   %d of %d runs FAILED", failed[key], runs) : ""
    serverText = native[key] ? "      -" : sprintf("%7.2f", server[key])
    allText = native[key] ? sprintf("%7.2f", cpu[key]) : sprintf("%7.2f", all[key])
    printf "  %-32s %8.3f [%8.3f, %8.3f] %7.2f %7.2f %7.2f %s %s%s\n", name, wall[key],
      fastest[key], slowest[key], user[key], sys[key], cpu[key], serverText, allText, note
  }
  # CPU times come in hundredths of a second: none is "-", not a ratio.
  function quotient(a, b) { return b > 0 ? sprintf("%7.2f", a / b) : "      -" }
  function ratios(name, a, b,   startA, startB, text) {
    startA = a ~ /exe/ ? "start.exe" : "start.floor"
    startB = b ~ /exe/ ? "start.exe" : "start.floor"
    text = sprintf("  %-40s %s %s %s %s", name, quotient(wall[a], wall[b]),
      quotient(wall[a] - wall[startA], wall[b] - wall[startB]), quotient(cpu[a], cpu[b]),
      quotient(all[a], all[b]))
    print text ((failed[a] || failed[b]) ? " FAILED RUNS" : "")
  }' "$times"
