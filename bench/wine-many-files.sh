#!/usr/bin/env bash
# Runs the Windows build under Wine over COUNT empty DAT files, for each COUNT given,
# and prints one line each: the layout, the exit status, the wall time, the files
# archived and the CSV files made, and (for COUNT up to STRACE_MAX) the getdents64
# calls of a second run under strace, in all and per file. Wine reads a whole folder
# for every look at a name that the folder does not hold (it finds names without
# letter case in a Linux folder that keeps it), so the calls per file show how many
# such looks a job makes in the folders that grow with the run.
# Layouts (LAYOUT): separate (source, output and archive folders apart; the default),
# default (the CSV files in the source folder, the archive folder inside it, as the
# program's defaults have them), or both.
# Usage: bench/wine-many-files.sh COUNT...   e.g. bench/wine-many-files.sh 1000 2000 5000
# Environment: EXE (build/windows-release/src/fbf2csv.exe), BENCH_WINEPREFIX (the Wine
# prefix, $DATA/wineprefix), DATA (see bench/common.sh), CORES (the processors Wine
# may use, 0-3), STRACE_MAX (5000), FBF2CSV_WINE (as for cmake/run-under-wine.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

(($# > 0)) || { echo "usage: bench/wine-many-files.sh COUNT..." >&2; exit 2; }
exe=$(realpath "${EXE:-build/windows-release/src/fbf2csv.exe}")
[[ -f $exe ]] || { echo "no Windows program: $exe (cmake --build --preset windows-release)" >&2; exit 1; }
mkdir -p "$DATA"
DATA=$(realpath "$DATA")
prefix=${BENCH_WINEPREFIX:-$DATA/wineprefix}
cores=${CORES:-0-3}
straceMax=${STRACE_MAX:-5000}
wine=${FBF2CSV_WINE:-/usr/lib/wine/wine64}
case ${LAYOUT:-separate} in
  both) layouts=(separate default) ;;
  *) layouts=("${LAYOUT:-separate}") ;;
esac
# The prefix is made once, outside the figures.
cmake/run-under-wine.sh "$prefix" cmd.exe /c exit >/dev/null 2>&1 || true
export WINEPREFIX=$prefix WINEDEBUG=-all
scratch=$(mktemp -d "$DATA/wine-many-files.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# prepare LAYOUT COUNT: a new folder tree in $scratch; sets the program's arguments.
prepare() {
  rm -rf "$scratch/run"
  mkdir -p "$scratch/run/source"
  if [[ $1 == separate ]]; then
    mkdir -p "$scratch/run/output" "$scratch/run/archive"
    arguments=(-source "Z:$scratch/run/source" -output "Z:$scratch/run/output"
      -archive "Z:$scratch/run/archive")
    csvFolder=$scratch/run/output archiveFolder=$scratch/run/archive
  else
    mkdir -p "$scratch/run/source/PPSource"
    arguments=(-source "Z:$scratch/run/source" -archive "Z:$scratch/run/source/PPSource")
    csvFolder=$scratch/run/source archiveFolder=$scratch/run/source/PPSource
  fi
  (cd "$scratch/run/source" && seq -f 'R%06g.DAT' 1 "$2" | xargs touch)
}

printf '%-8s %8s %4s %10s %9s %9s %11s %9s  %s\n' layout files exit seconds archived csv \
  getdents64 per-file "load average before"
for count in "$@"; do
  for layout in "${layouts[@]}"; do
    prepare "$layout" "$count"
    load=$(cut -d' ' -f1-3 /proc/loadavg)
    start=$(date +%s.%N)
    status=0
    taskset -c "$cores" "$wine" "$exe" "${arguments[@]}" >"$scratch/log" 2>&1 || status=$?
    seconds=$(echo "$(date +%s.%N) - $start" | bc)
    archived=$(find "$archiveFolder" -maxdepth 1 -type f | wc -l)
    csv=$(find "$csvFolder" -maxdepth 1 -type f -name '*.csv' | wc -l)
    calls=- perFile=-
    if ((count <= straceMax)) && command -v strace >/dev/null; then
      prepare "$layout" "$count"
      taskset -c "$cores" strace -f --seccomp-bpf -c -e trace=getdents64 -o "$scratch/strace" \
        "$wine" "$exe" "${arguments[@]}" >/dev/null 2>&1 || true
      calls=$(awk '$NF == "getdents64" {print $4}' "$scratch/strace")
      perFile=$(echo "scale=1; $calls / $count" | bc)
    fi
    printf '%-8s %8d %4d %10.1f %9d %9d %11s %9s  %s\n' "$layout" "$count" "$status" "$seconds" \
      "$archived" "$csv" "$calls" "$perFile" "$load"
  done
done
