#!/usr/bin/env bash
# Runs the program over many files at once and prints, for each case, the wall time,
# the peak resident memory (from /usr/bin/time), the most jobs seen running at once,
# the memory per job above the process's base, the exit status and the files archived.
# Cases:
#   base                   an empty source folder: the process's base memory
#   1,000 files of 100 KB, 10,000 files of 10 KB, 100,000 empty files
#   HELD jobs held at once each DAT file is a named pipe, so that every job is alive and
#                          waiting in its read at the same moment: the memory per job is
#                          exact there (HELD is as many as the open-file limit allows, at
#                          most 5,000; each job holds two files)
# Usage: bench/many-files.sh            all the cases
#        bench/many-files.sh COUNT      only the base and COUNT empty files
# Environment: PROGRAM, DATA (see bench/common.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
ensureProgram

mkdir -p "$DATA"
scratch=$(mktemp -d "$DATA/many-files.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
ulimit -n "$(ulimit -Hn)"

# emptyFolder COUNT: a pristine folder of COUNT empty DAT files.
emptyFolder() {
  local folder=$DATA/empty-$1
  if [[ ! -e $folder/.complete ]]; then
    rm -rf "$folder"
    mkdir -p "$folder"
    if (($1 > 0)); then (cd "$folder" && seq -f 'R%06g.DAT' 1 "$1" | xargs touch); fi
    touch "$folder/.complete"
  fi
  echo "$folder"
}

# measure NAME FILES [--hold] : runs the program over the source folder already
# prepared in $scratch/source and prints one line of the table.
baseKib=0
measure() {
  local name=$1 files=$2 hold=()
  [[ ${3:-} == --hold ]] && hold=(--hold "$scratch/source")
  rm -rf "$scratch/archive"
  mkdir "$scratch/archive"
  sync
  local line seconds peak status threads jobs held perJob archived
  line=$(python3 bench/run_measured.py "${hold[@]}" --log "$scratch/log" -- \
    "${program[@]}" -source "$scratch/source" -archive "$scratch/archive")
  seconds=$(sed -E 's/.*seconds=([^ ]+).*/\1/' <<<"$line")
  peak=$(sed -E 's/.*peak_kib=([^ ]+).*/\1/' <<<"$line")
  status=$(sed -E 's/.*status=([^ ]+).*/\1/' <<<"$line")
  threads=$(sed -E 's/.*max_threads=([^ ]+).*/\1/' <<<"$line")
  jobs=$((threads > 1 ? threads - 1 : 0))
  perJob=-
  if [[ -n ${hold[*]} ]]; then
    jobs=$(sed -E 's/.*held_jobs=([^ ]+).*/\1/' <<<"$line")
    held=$(sed -E 's/.*held_rss_kib=([^ ]+).*/\1/' <<<"$line")
    ((jobs > 0)) && perJob=$(awk -v h="$held" -v b="$baseKib" -v j="$jobs" 'BEGIN { printf "%.1f", (h - b) / j }')
  elif ((jobs > 0)); then
    perJob=$(awk -v p="$peak" -v b="$baseKib" -v j="$jobs" 'BEGIN { printf "%.1f", (p - b) / j }')
  fi
  archived=$(find "$scratch/archive" -name '*.DAT' | wc -l)
  printf '%-30s %8s %8s s %10s KiB %9s %12s %6s %9s\n' \
    "$name" "$files" "$seconds" "$peak" "$jobs" "$perJob" "$status" "$archived"
  if ((status != 0)); then tail -n 3 "$scratch/log" | sed 's/^/    /'; fi
  lastPeak=$peak
}

run() { # NAME PRISTINE
  freshSource "$2" "$scratch/source"
  measure "$1" "$(find "$2" -maxdepth 1 -name '*.DAT' | wc -l)"
}

header() {
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores;" \
    "open-file limit $(ulimit -n); program: $PROGRAM"
  printf '%-30s %8s %10s %14s %9s %12s %6s %9s\n' \
    case files wall "peak memory" "jobs seen" "KiB/job>base" status archived
}

waitForQuiet
header
run "base (empty source folder)" "$(emptyFolder 0)"
baseKib=$lastPeak
if (($# == 1)); then
  run "$1 empty files" "$(emptyFolder "$1")"
  exit 0
fi

run "1,000 files of 100 KB" "$(pristineFolder small-1000x100kb --mb 0.1 --files 1000 --seed 3)"
run "10,000 files of 10 KB" "$(pristineFolder small-10000x10kb --mb 0.01 --files 10000 --seed 4)"
tenThousandPeak=$lastPeak
run "100,000 empty files" "$(emptyFolder 100000)"

held=$((($(ulimit -n) - 64) / 2))
held=$((held > 5000 ? 5000 : held))
rm -rf "$scratch/source"
mkdir "$scratch/source"
(cd "$scratch/source" && seq -f 'R%06g.DAT' 1 "$held" | xargs mkfifo)
measure "$held jobs held at once" "$held" --hold

awk -v p="$tenThousandPeak" 'BEGIN {
  printf "\n10,000 files of 10 KB: peak %.1f MiB (target < 1 GiB: %s)\n", p / 1024, p < 1048576 ? "reached" : "MISSED" }'
echo "KiB/job>base: (peak - base) / jobs seen at once; for the held jobs (resident memory" \
  "while all are held - base) / jobs held. Target: at most 100 KiB."
