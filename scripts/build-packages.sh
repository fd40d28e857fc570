#!/usr/bin/env bash
# Installs what is missing, builds the release programs for Linux and Windows
# and makes the release packages in build/packages:
#   fbf2csv_VERSION_amd64.deb    from the release preset: the Linux program,
#                                its manual page, and a systemd service and
#                                timer with their settings file
#   fbf2csv-VERSION-win64.zip    from the windows-release preset: fbf2csv.exe,
#                                README, licence, manual, and a Task Scheduler
#                                task with its README.txt
# Usage: build-packages.sh [PRESET...]   (default: release windows-release)
# tests/packaging/test_packages.py checks the packages.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(release windows-release)

scripts/install-dependencies.sh --windows

packages=build/packages
mkdir -p "$packages"
for preset in "${presets[@]}"; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  scratch="$packages/$preset"
  rm -rf "$scratch"
  cpack --config "build/$preset/CPackConfig.cmake" -B "$scratch"
  made=("$scratch"/*.deb "$scratch"/*.zip)
  if ((${#made[@]} != 1)); then
    echo "$preset: expected one package, found: ${made[*]:-none}" >&2
    exit 1
  fi
  mv -f "${made[0]}" "$packages/"
  rm -rf "$scratch"
done
echo
echo "== Packages in $packages:"
ls -l "$packages"
