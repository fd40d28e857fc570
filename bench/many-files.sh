#!/usr/bin/env bash
# Runs the program over many files at once and prints, for each case, the wall time,
# the peak resident memory (from /usr/bin/time), the most jobs seen running at once,
# the memory per job above the process's base, the exit status and the files archived.
# Cases:
#   base                   an empty source folder: the process's base memory
#   1,000 files of 100 KB, 10,000 files of 10 KB, 100,000 empty files
#   HELD jobs held at once HELD ordinary DAT files of about 6 KB; the program runs under
#                          strace, which holds the second read of each DAT file (and no
#                          other call) for HOLD_SECONDS, so that every job has opened its
#                          files, read its first 4 KiB, made its buffers and is alive and
#                          waiting in that read at the same moment: the memory per job is
#                          exact there (HELD is as many as the open-file limit allows, at
#                          most 5,000; each job holds four descriptors). Its wall time is
#                          mostly the hold. Left out, with a line saying so, without strace.
# Then, for 10,000 files of 10 KB and 100,000 empty files, the program against the job
# floor (bench/job_floor.cpp: the same system calls per file as a job, the bytes copied
# instead of converted), one file after another and one thread per file: median of
# RUNS runs each, interleaved, with the ratio fbf2csv / the better floor.
# Usage: bench/many-files.sh            all the cases
#        BASELINE=... bench/many-files.sh --goal [CASE...]   the program, the baseline
#                                       and VARIANTS (commands separated by ";") on each
#                                       CASE: 4000x10kb, 10000x10kb, 1000x100kb or a count
#                                       of empty files (by default 4000x10kb 1000x100kb
#                                       100000)
#        bench/many-files.sh COUNT      only the base and COUNT empty files, and COUNT
#                                       empty files against the floor
#        bench/many-files.sh --folder-sync   only the floor without and with an fsync
#                                       of the CSV files' folder after each file's sync,
#                                       on 1,000 files of 100 KB and 10,000 of 10 KB
# Environment: PROGRAM, DATA (see bench/common.sh); RUNS (5) for the floor comparison;
# BASELINE, a second fbf2csv command that also runs in the floor comparison;
# HOLD_SECONDS (30), how long the held case holds each job's read: longer than it takes
# to start every job (the line shows fewer jobs held than files when it is too short).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
ensureProgram
floor=$(jobFloor)
runs=${RUNS:-5}
baseline=()
[[ -z ${BASELINE:-} ]] || read -ra baseline <<<"$BASELINE"
# VARIANTS: more commands beside PROGRAM in the --goal runs, separated by ";";
# variants[1] is the first (variants[0] stays empty).
variants=("")
if [[ -n ${VARIANTS:-} ]]; then
  IFS=';' read -ra more <<<"$VARIANTS"
  variants+=("${more[@]}")
fi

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
  [[ ${3:-} == --hold ]] && hold=(--hold "$scratch/source" --hold-seconds "${HOLD_SECONDS:-30}")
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
  if [[ -n ${hold[*]} ]] && ((jobs < files)); then
    echo "    only $jobs of $files jobs were seen held at once: raise HOLD_SECONDS"
  fi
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

# timedRun KEY PRISTINE program|floor COMMAND...: runs the command over fresh links
# to the pristine files, with "-source S -archive A" after it for fbf2csv and
# "S A" for the floor, and adds a line to $scratch/times: KEY, wall seconds, CPU
# seconds (user and system), peak KiB, and 1 when the run failed or left a DAT
# file behind (else 0).
timedRun() {
  local key=$1 pristine=$2 style=$3 start end status=0 expected archived failed=0
  shift 3
  freshSource "$pristine" "$scratch/source"
  rm -rf "$scratch/archive"
  mkdir "$scratch/archive"
  local folders=(-source "$scratch/source" -archive "$scratch/archive")
  [[ $style == floor ]] && folders=("$scratch/source" "$scratch/archive")
  sync
  start=$(now)
  /usr/bin/time -f '%U %S %M' -o "$scratch/time" "$@" "${folders[@]}" \
    >/dev/null 2>"$scratch/stderr" || status=$?
  end=$(now)
  expected=$(find "$pristine" -maxdepth 1 -name '*.DAT' | wc -l)
  archived=$(find "$scratch/archive" -name '*.DAT' | wc -l)
  if ((status != 0 || archived != expected)); then
    failed=1
    echo "  $key: exit status $status, $archived of $expected archived; $(grep -c . "$scratch/stderr")" \
      "lines on standard error, the first: $(head -n 1 "$scratch/stderr")" >>"$scratch/failures"
  fi
  tail -n 1 "$scratch/time" | awk -v k="$key" -v s="$start" -v e="$end" -v f="$failed" \
    '{ printf "%s %.6f %.2f %d %d\n", k, e - s, $1 + $2, $3, f }' >>"$scratch/times"
}

# runKey KEY PRISTINE: one timed run of what KEY names.
runKey() {
  case $1 in
    program) timedRun "$1" "$2" program "${program[@]}" ;;
    baseline) timedRun "$1" "$2" program "${baseline[@]}" ;;
    variant*)
      local -a command
      read -ra command <<<"${variants[${1#variant}]}"
      timedRun "$1" "$2" program "${command[@]}"
      ;;
    serial) timedRun "$1" "$2" floor "$floor" --serial ;;
    threads) timedRun "$1" "$2" floor "$floor" --threads "${atMost[@]}" ;;
    bounded) timedRun "$1" "$2" floor "$floor" --threads --at-most "$jobsInLimit" ;;
    serial+sync) timedRun "$1" "$2" floor "$floor" --serial --sync-folder ;;
    threads+sync) timedRun "$1" "$2" floor "$floor" --threads "${atMost[@]}" --sync-folder ;;
  esac
}

# series NAME PRISTINE MODE KEY...: RUNS runs of each KEY, interleaved, then one
# line per KEY (medians) and the ratios of MODE: "floor" fbf2csv (and the
# baseline) over the better floor; "sync" the floor with the folder sync over
# the floor without it.
series() {
  local name=$1 pristine=$2 mode=$3 files
  shift 3
  files=$(find "$pristine" -maxdepth 1 -name '*.DAT' | wc -l)
  # Three descriptors per job: where the open-file limit cannot hold every job
  # at once, the floor one thread each fails some files, and a floor whose
  # threads stay within the limit is the one that goes through.
  jobsInLimit=$((($(ulimit -n) - 64) / 3))
  if [[ $mode == floor ]] && ((files > jobsInLimit)); then set -- "$@" bounded; fi
  : >"$scratch/times"
  : >"$scratch/failures"
  echo "$name: processors busy $(cpuBusy) %, load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  for ((run = 1; run <= runs; run++)); do
    echo "  run $run of $runs" >&2
    for key in "$@"; do runKey "$key" "$pristine"; done
  done
  echo "$name:"
  awk -v runs="$runs" -v mode="$mode" -v files="$files" -v bound="$jobsInLimit" "$awkMedian"'
    # CPU times come in hundredths of a second: none is "-", not a ratio.
    function cpuRatio(a, b) { return b > 0 ? sprintf("%5.2f", a / b) : "    -" }
    !($1 in seen) { seen[$1] = 1; order[++keys] = $1 }
    { wl[$1] = wl[$1] " " $2; cl[$1] = cl[$1] " " $3; pl[$1] = pl[$1] " " $4; failed[$1] += $5 }
    END {
      names["program"] = "fbf2csv"; names["baseline"] = "baseline"
      names["serial"] = "floor, one after another"; names["threads"] = "floor, one thread each"
      names["serial+sync"] = "  + folder sync"; names["threads+sync"] = "  + folder sync"
      names["bounded"] = "floor, at most " bound " threads"
      for (v = 1; ("variant" v) in seen; v++) names["variant" v] = "variant " v
      for (k = 1; k <= keys; k++) {
        key = order[k]
        wall[key] = median(wl[key]); fastest = low; slowest = high
        cpu[key] = median(cl[key]); peak = median(pl[key])
        printf "  %-28s %8.3f s [%7.3f, %7.3f] %8.2f s CPU %9d KiB%s\n", names[key], wall[key],
          fastest, slowest, cpu[key], peak,
          failed[key] ? sprintf("   %d of %d runs FAILED", failed[key], runs) : ""
      }
      if (mode == "floor") floorRatios(); else if (mode == "baseline") baselineRatios(); else syncRatios()
    }
    # Each program over the baseline, run for run: the median of the ratios of
    # the runs side by side, with the lowest and highest ratio, which the disk
    # shared with other work moves less than the medians alone.
    # With variants, each variant over fbf2csv too.
    function baselineRatios(   k) {
      for (k = 1; k <= keys; k++) if (order[k] != "baseline") ratioLine(order[k], "baseline")
      for (k = 1; k <= keys; k++) if (order[k] ~ /^variant/) ratioLine(order[k], "program")
    }
    function ratioLine(key, under,   n, i, a, b, ratios, r) {
      split(wl[under], b, " "); n = split(wl[key], a, " "); ratios = ""
      for (i = 1; i <= n; i++) ratios = ratios " " a[i] / b[i]
      r = median(ratios)
      printf "  %-28s wall %5.2f [%5.2f, %5.2f]", names[key] " / " names[under], r, low, high
      split(cl[under], b, " "); n = split(cl[key], a, " "); ratios = ""
      for (i = 1; i <= n; i++) ratios = ratios " " (b[i] > 0 ? a[i] / b[i] : 0)
      r = median(ratios)
      printf "   CPU %5.2f [%5.2f, %5.2f]%s\n", r, low, high,
        failed[key] || failed[under] ? "   FAILED RUNS" : ""
    }
    function floorRatios(   better, k, key, line, r, verdict) {
      # The better floor: the faster of those whose runs all went through.
      better = ""
      if (("serial" in seen) && !failed["serial"]) better = "serial"
      if (("threads" in seen) && !failed["threads"] && (better == "" || wall["threads"] < wall[better]))
        better = "threads"
      if (("bounded" in seen) && !failed["bounded"] && (better == "" || wall["bounded"] < wall[better]))
        better = "bounded"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        if (key != "program" && key != "baseline") continue
        line = sprintf("  %-28s ", names[key] " / better floor")
        if (better == "") {
          print line "no floor went through every run"
          continue
        }
        r = wall[key] / wall[better]
        verdict = failed[key] ? "FAILED RUNS" : r <= 1.2 ? "reached" : "MISSED"
        printf "%s%6.2f (%s)   target <= 1.2: %s   (better floor: %s)\n", line, r,
          cpuRatio(cpu[key], cpu[better]), verdict, names[better]
      }
    }
    function syncRatios(   k, plain, synced, extra) {
      for (k = 1; k <= keys; k++) {
        plain = order[k]
        synced = plain "+sync"
        if (!(synced in seen)) continue
        extra = wall[synced] - wall[plain]
        printf "  %-38s %6.2f (%s)   %+.3f ms per file%s\n",
          (plain == "serial" ? "one after another" : "one thread each") ": with / without",
          wall[synced] / wall[plain], cpuRatio(cpu[synced], cpu[plain]), 1000 * extra / files,
          failed[plain] || failed[synced] ? "   FAILED RUNS" : ""
      }
    }' "$scratch/times"
  if [[ -s $scratch/failures ]]; then
    echo "  failed runs:"
    sed 's/^/  /' "$scratch/failures"
  fi
}

# thousands NUMBER: the number with commas between groups of three digits.
thousands() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }

floorHeader() {
  echo
  echo "against the job floor ($floor${BASELINE:+; baseline: $BASELINE}):"
  echo "median of $runs runs, interleaved; wall time [fastest, slowest run], CPU time (user"
  echo "and system), peak memory; in brackets after a ratio of wall times: the same ratio of"
  echo "CPU times"
}

# The floor with and without the folder sync, in both modes. Each job then holds
# four descriptors at once: where the open-file limit is too small for every job
# at once, the floor's threads are bounded (--at-most) with and without the sync.
if [[ ${1:-} == --folder-sync ]]; then
  waitForQuiet
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores;" \
    "open-file limit $(ulimit -n); file system of $DATA: $(findmnt -n -o FSTYPE,OPTIONS -T "$DATA" 2>/dev/null || echo unknown)"
  echo "the job floor ($floor) without and with an fsync of the CSV files'"
  echo "folder after each file's fdatasync; median of $runs runs, interleaved; wall time [fastest,"
  echo "slowest run], CPU time, peak memory; then the ratio with / without (in brackets: of CPU"
  echo "times) and the wall time the folder sync adds, per file"
  for folder in "$(pristineFolder small-1000x100kb --mb 0.1 --files 1000 --seed 3)" \
    "$(pristineFolder small-10000x10kb --mb 0.01 --files 10000 --seed 4)"; do
    files=$(find "$folder" -maxdepth 1 -name '*.DAT' | wc -l)
    atMost=()
    bound=$((($(ulimit -n) - 64) / 4))
    note=""
    if ((files > bound)); then
      atMost=(--at-most "$bound")
      note=", threads: at most $(thousands "$bound") at once"
    fi
    series "$(thousands "$files") files of $(($(datBytes "$folder") / files / 1000)) KB$note" "$folder" sync \
      threads threads+sync serial serial+sync
  done
  exit 0
fi
# The program against the baseline (and any VARIANTS) on the cases of the many-file
# goal: 4,000 files of 10 KB, 1,000 of 100 KB and 100,000 empty files.
if [[ ${1:-} == --goal ]]; then
  [[ -n ${baseline[*]} ]] || { echo "--goal needs BASELINE" >&2; exit 1; }
  keys=(program baseline)
  for ((v = 1; v < ${#variants[@]}; v++)); do keys+=("variant$v"); done
  waitForQuiet
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores;" \
    "open-file limit $(ulimit -n); file system of $DATA: $(findmnt -n -o FSTYPE,OPTIONS -T "$DATA" 2>/dev/null || echo unknown)"
  echo "program: $PROGRAM; baseline: $BASELINE"
  for ((v = 1; v < ${#variants[@]}; v++)); do echo "variant $v: ${variants[v]}"; done
  echo "median of $runs runs, interleaved; wall time [fastest, slowest run], CPU time (user"
  echo "and system), peak memory; then each over the baseline (and each variant over fbf2csv),"
  echo "the median of the ratios of runs side by side [lowest, highest]; the load average"
  echo "before and after each case"
  shift
  (($# > 0)) || set -- 4000x10kb 1000x100kb 100000
  for wanted in "$@"; do
    case $wanted in
      4000x10kb) folder=$(pristineFolder small-4000x10kb --mb 0.01 --files 4000 --seed 4) ;;
      10000x10kb) folder=$(pristineFolder small-10000x10kb --mb 0.01 --files 10000 --seed 4) ;;
      1000x100kb) folder=$(pristineFolder small-1000x100kb --mb 0.1 --files 1000 --seed 3) ;;
      [0-9]*) folder=$(emptyFolder "$wanted") ;;
      *) echo "no such case: $wanted" >&2; exit 1 ;;
    esac
    files=$(find "$folder" -maxdepth 1 -name '*.DAT' | wc -l)
    echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    series "$(thousands "$files") files of $(($(datBytes "$folder") / files / 1000)) KB" "$folder" \
      baseline "${keys[@]}"
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
  done
  exit 0
fi
atMost=()
floorKeys=(program)
((${#baseline[@]} == 0)) || floorKeys+=(baseline)
floorKeys+=(serial threads)

waitForQuiet
header
run "base (empty source folder)" "$(emptyFolder 0)"
baseKib=$lastPeak
if (($# == 1)); then
  run "$1 empty files" "$(emptyFolder "$1")"
  floorHeader
  series "$1 empty files" "$(emptyFolder "$1")" floor "${floorKeys[@]}"
  exit 0
fi

run "1,000 files of 100 KB" "$(pristineFolder small-1000x100kb --mb 0.1 --files 1000 --seed 3)"
run "10,000 files of 10 KB" "$(pristineFolder small-10000x10kb --mb 0.01 --files 10000 --seed 4)"
tenThousandPeak=$lastPeak
run "100,000 empty files" "$(emptyFolder 100000)"

# Four descriptors per job: the DAT file, its lock, the CSV file and its lock.
held=$((($(ulimit -n) - 64) / 4))
held=$((held > 5000 ? 5000 : held))
if command -v strace >/dev/null; then
  # 50 records: every file is larger than one 4 KiB read, so each job has a second read.
  freshSource "$(pristineFolder "held-${held}x50rec" --records 50 --files "$held" --seed 5)" "$scratch/source"
  measure "$held jobs held at once" "$held" --hold
else
  echo "$held jobs held at once: left out, strace is not installed"
fi

awk -v p="$tenThousandPeak" 'BEGIN {
  printf "\n10,000 files of 10 KB: peak %.1f MiB (target < 1 GiB: %s)\n", p / 1024, p < 1048576 ? "reached" : "MISSED" }'
echo "KiB/job>base: (peak - base) / jobs seen at once; for the held jobs (resident memory" \
  "while all are held - base) / jobs held. Target: at most 100 KiB."

floorHeader
series "10,000 files of 10 KB" "$(pristineFolder small-10000x10kb --mb 0.01 --files 10000 --seed 4)" \
  floor "${floorKeys[@]}"
series "100,000 empty files" "$(emptyFolder 100000)" floor "${floorKeys[@]}"
