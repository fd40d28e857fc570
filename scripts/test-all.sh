#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs every test:
# the format check, the unit and end-to-end suites natively under
# AddressSanitizer and UndefinedBehaviorSanitizer, the same suites against the
# release build, and the Windows program (cross-built) under Wine; then makes
# the release packages and runs the program from each.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh --windows

for preset in debug release windows-release; do
  echo "== $preset"
  cmake --workflow --preset "$preset"
done

echo "== packages"
scripts/build-packages.sh
tests/packaging/test_packages.py
