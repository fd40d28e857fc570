#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# the machine lacks. Run as root (or through sudo).
set -euo pipefail

packages=(
  g++ cmake ninja-build python3 clang-format
  # The checks and the naming rule of .clang-tidy.
  clang-tidy-19
  googletest libgtest-dev libbenchmark-dev
  # The Debian package (dpkg-shlibdeps finds its dependencies) and the
  # checks of the packages and of the manual page; lintian checks the Debian
  # package, and systemd's systemd-analyze its service and timer.
  dpkg-dev man-db groff-base unzip lintian systemd
  # Traces the system calls of a run in the end-to-end tests.
  strace
  # libFuzzer and the sanitizer runtimes for the fuzz targets.
  clang-19 libclang-rt-19-dev
  # The benchmarks: the awk peer of bench/compare.sh and the instruction
  # counts of bench/instructions.sh.
  mawk valgrind
)
if [[ "${1:-}" == "--windows" ]]; then
  # The Windows program: the cross compiler and Wine to test it.
  packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 wine)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
fi
