#!/bin/sh
# Runs a Windows program under Wine, headless, in a Wine prefix of the build's
# own. Usage: run-under-wine.sh PREFIX PROGRAM [ARGUMENT...]
# The prefix is made on first use, under a lock, so that tests started side
# by side do not each try to make it and none of them sees Wine's set-up
# messages on its standard error. FBF2CSV_WINE and FBF2CSV_WINESERVER name
# other Wine programs than Debian's.
set -e
prefix=$1
shift
WINEPREFIX=$prefix
WINEDEBUG=-all
WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY
wine=${FBF2CSV_WINE:-/usr/lib/wine/wine64}
wineserver=${FBF2CSV_WINESERVER:-/usr/lib/wine/wineserver64}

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
# A Wine server that outlives each program by half a minute keeps Wine's own
# services running between the many short runs of a test suite; otherwise
# every run starts them anew, which takes seconds. The services start with
# the first program of a session and keep its standard streams: a first,
# silent program starts them on /dev/null, so that no test's pipe is held
# open after its program has ended. When a server already runs, the call
# fails and nothing more is done.
if "$wineserver" -p30 >/dev/null 2>&1 </dev/null; then
  "$wine" cmd.exe /c exit >/dev/null 2>&1 </dev/null || true
fi
exec "$wine" "$@"
