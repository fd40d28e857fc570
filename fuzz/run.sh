#!/usr/bin/env bash
# Fuzzes every target (or the ones named) for SECONDS each, two at a time,
# starting from its seed corpus in fuzz/corpus/<target>. What a run adds to
# the corpus stays in build/fuzz/work/<target>, so longer runs by hand build
# on earlier ones; an input that breaks a property or trips a sanitizer is
# kept in build/fuzz/findings/ and fails the script.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]     (CI: about 20 s each)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build/fuzz
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(line_reader_fuzz record_timestamp_fuzz csv_encoder_fuzz command_line_fuzz
           path_rules_fuzz command_line_split_fuzz stream_conversion_fuzz road_simulation_fuzz)
fi
for target in "${targets[@]}"; do
  if [[ ! -x $build/fuzz/$target ]]; then
    echo "no $build/fuzz/$target: build it with cmake --workflow --preset fuzz"
    exit 1
  fi
done
mkdir -p "$build/findings"
# Stack traces with function names and lines, when the symbolizer is there.
for symbolizer in llvm-symbolizer /usr/lib/llvm-19/bin/llvm-symbolizer; do
  if command -v "$symbolizer" >/dev/null; then
    export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v "$symbolizer")}
    break
  fi
done

fuzz_one() {
  local target=$1 work=$build/work/$1 log=$build/work/$1.log
  mkdir -p "$work"
  local status=0
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
    "$work" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local runs corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  corpus=$(find "$work" -type f | wc -l)
  if ((status == 0)); then
    printf '%-26s %4ss  %10s runs  %5s inputs in its corpus  no finding\n' \
      "$target" "$seconds" "${runs:-?}" "$corpus"
  else
    printf '%-26s FAILED (status %s), log: %s\n' "$target" "$status" "$log"
    grep -m 12 -E -A1 'property broken|ERROR: |SUMMARY' "$log" || tail -n 20 "$log"
  fi
  return "$status"
}

failed=0
pending=()
for target in "${targets[@]}"; do
  fuzz_one "$target" &
  pending+=($!)
  if ((${#pending[@]} == 2)); then
    wait "${pending[0]}" || failed=$((failed + 1))
    pending=("${pending[@]:1}")
  fi
done
for pid in "${pending[@]}"; do wait "$pid" || failed=$((failed + 1)); done
((failed == 0)) || echo "inputs that break a property are kept in $build/findings/"
echo "fuzz: $((${#targets[@]} - failed)) passed, $failed failed"
((failed == 0))
