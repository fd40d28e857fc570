#!/usr/bin/env bash
# Installs what is missing, builds the release programs for Linux and Windows
# and makes the release packages in build/packages:
#   fbf2csv_VERSION_amd64.deb    from the release preset, built the Debian way
#                                (dpkg-buildpackage, debhelper): the Linux
#                                program, its manual page, and a systemd
#                                service and timer with their settings file
#   fbf2csv-VERSION-win64.zip    from the windows-release preset: fbf2csv.exe,
#                                README, licence, manual, and a Task Scheduler
#                                task with its README.txt
# Each preset builds into build/package-PRESET without the test suites, which
# scripts/test-all.sh builds and runs.
# Usage: build-packages.sh [PRESET...]   (default: release windows-release)
# tests/packaging/test_packages.py checks the packages.
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(release windows-release)

scripts/install-dependencies.sh --packages

packages=build/packages
mkdir -p "$packages"
for preset in "${presets[@]}"; do
  echo "== $preset"
  build=$PWD/build/package-$preset
  cmake --preset "$preset" -B "$build" -DFBF2CSV_BUILD_TESTS=OFF >/dev/null
  if [[ -d $build/deb/debian ]]; then
    # dpkg-buildpackage leaves the package beside the folder it builds in.
    rm -f "$build"/*.deb "$build"/*.changes "$build"/*.buildinfo
    (cd "$build/deb" && FBF2CSV_BUILD=$build dpkg-buildpackage --build=binary --no-sign)
    made=("$build"/*.deb)
  else
    cmake --build "$build"
    scratch="$build/cpack"
    rm -rf "$scratch"
    cpack --config "$build/CPackConfig.cmake" -B "$scratch"
    made=("$scratch"/*.zip)
  fi
  if ((${#made[@]} != 1)); then
    echo "$preset: expected one package, found: ${made[*]:-none}" >&2
    exit 1
  fi
  mv -f "${made[0]}" "$packages/"
done
echo
echo "== Packages in $packages:"
ls -l "$packages"
