#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the format check, clang-tidy, the unit and end-to-end suites natively under
# AddressSanitizer and UndefinedBehaviorSanitizer, the same suites against the
# release build, against the build stopped at SSE2 (the sse2 preset: 16-byte
# lanes where the processor has AVX2) and against the portable build (64-bit
# words in place of SSE2 and memchr), and the Windows program (cross-built)
# under Wine; then makes the release packages and runs the program from each.
# The debug, release and Windows suites take the widest lane set the processor
# has (AVX2 where it reports it); in every preset the unit suite and the fuzz
# targets also hold each lane set the processor has to the plain twins and to
# one another in one run (util::ForcedLanes).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh --tests

for preset in debug release sse2 portable windows-release; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done

# The checks and the naming rule of .clang-tidy over src/, as each platform
# compiles it.
echo "== clang-tidy"
scripts/check-tidy.sh build/debug
scripts/check-tidy.sh build/windows-release

echo "== packages"
scripts/build-packages.sh
tests/packaging/test_packages.py

# The unit and end-to-end suites under ThreadSanitizer; the fuzz targets over
# their seed corpora, then fuzzed for a short while each.
echo "== tsan"
cmake --workflow --preset tsan
echo "== fuzz"
cmake --workflow --preset fuzz
fuzz/run.sh "${FBF2CSV_FUZZ_SECONDS:-20}"
