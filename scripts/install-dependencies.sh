#!/usr/bin/env bash
# Installs, from Debian's packages, what one task needs and the machine lacks.
# Run as root (or through sudo).
# Usage: install-dependencies.sh [--sample] [--packages] [--tests] [--list]
#   --sample    the release program: the compiler, CMake, Ninja and Python
#               (which makes the manual page)             (scripts/try-sample.sh)
#   --packages  the release programs for Linux and Windows and their packages:
#               the sample's set, the Windows cross compiler, and what builds
#               a Debian package (debhelper)          (scripts/build-packages.sh)
#   --tests     everything: every preset with its suites, the checks, the
#               benchmarks' tools (mawk, valgrind), the
#               fuzz targets, Wine for the Windows program, and the checks of
#               the packages                              (scripts/test-all.sh)
#   --list      prints the packages of the sets given instead of installing
# Several sets may be given; none means --tests.
set -euo pipefail

sample=(g++ cmake ninja-build python3)
packaging=(
  # The Windows program.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  # The Debian package, built the Debian way; dpkg-shlibdeps finds the
  # libraries it depends on.
  dpkg-dev debhelper fakeroot
)
testing=(
  clang-format
  # The checks and the naming rule of .clang-tidy.
  clang-tidy-19
  googletest libgtest-dev libbenchmark-dev
  # The checks of the packages and of the manual page; lintian checks the
  # Debian package, and systemd's systemd-analyze its service and timer.
  man-db groff-base unzip lintian systemd
  # Traces the system calls of a run in the end-to-end tests.
  strace
  # libFuzzer and the sanitizer runtimes for the fuzz targets.
  clang-19 libclang-rt-19-dev
  # Runs the Windows program and its tests.
  wine64 wine
  # The benchmarks: the awk peer of bench/compare.sh and the instruction
  # counts of bench/instructions.sh.
  mawk valgrind
)

packages=()
list=no
for option in "$@"; do
  case $option in
    --sample) packages+=("${sample[@]}") ;;
    --packages) packages+=("${sample[@]}" "${packaging[@]}") ;;
    --tests) packages+=("${sample[@]}" "${packaging[@]}" "${testing[@]}") ;;
    --list) list=yes ;;
    *)
      echo "usage: install-dependencies.sh [--sample] [--packages] [--tests] [--list]" >&2
      exit 2
      ;;
  esac
done
((${#packages[@]})) || packages=("${sample[@]}" "${packaging[@]}" "${testing[@]}")
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

if [[ $list == yes ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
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
