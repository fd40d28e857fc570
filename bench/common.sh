# Shared by the benchmark scripts; sourced, not run. Expects to be in the
# repository's root folder.
#
# Settings, from the environment:
#   PROGRAM  the command that runs fbf2csv (default build/release/src/fbf2csv, built
#            when missing); may carry a launcher, e.g. cmake/run-under-wine.sh PREFIX EXE
#   DATA     where generated input is kept between runs (default build/bench-data)
#   QUIET_WAIT  seconds to wait for a quiet machine before taking figures (default 60)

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

# Total size in bytes of the DAT files in a folder.
datBytes() { find "$1" -maxdepth 1 -name '*.DAT' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# Waits (up to a minute) until the 1-minute load average is below half the
# number of cores, so that figures are taken on a quiet machine, and prints it.
waitForQuiet() {
  local cores limit load
  cores=$(nproc)
  limit=$(awk -v c="$cores" 'BEGIN { print c / 2 }')
  for _ in $(seq "${QUIET_WAIT:-60}"); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    awk -v l="$load" -v m="$limit" 'BEGIN { exit !(l < m) }' && break
    sleep 1
  done
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2
}
