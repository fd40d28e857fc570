#!/bin/sh
# Runs a Windows program under Wine, headless, in a Wine prefix of the build's
# own. Usage: run-under-wine.sh PREFIX PROGRAM [ARGUMENT...]
# The prefix is made on first use, under a lock, so that tests started side
# by side do not each try to make it and none of them sees Wine's set-up
# messages on its standard error.
set -e
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
wine=${FBF2CSV_WINE:-/usr/lib/wine/wine64}
wineserver=${FBF2CSV_WINESERVER:-/usr/lib/wine/wineserver}

if [ ! -f "$prefix/.fbf2csv-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.fbf2csv-ready" ]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$wineserver" -w >/dev/null 2>&1 || true
      touch "$prefix/.fbf2csv-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
