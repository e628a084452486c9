#!/usr/bin/env bash
# Runs one Windows program under Wine in the prefix that a windows build tree owns.
#   ORVO_WINEPREFIX=<build>/wineprefix scripts/wine-run.sh program.exe [args...]
# The prefix is created on first use (headless, quiet; never ~/.wine). Before the program runs, a
# persistent wineserver is started and Wine's background processes are brought up by a warm-up
# whose standard streams go to /dev/null: otherwise those processes inherit the caller's stderr and
# anything reading that pipe (ctest, CI log capture) waits on them. `scripts/wine-bench.sh stop`
# ends the server.
set -euo pipefail

: "${ORVO_WINEPREFIX:?ORVO_WINEPREFIX must name the Wine prefix of a windows build tree}"
export WINEPREFIX="$ORVO_WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i </dev/null >/dev/null 2>&1
      wineserver -w </dev/null >/dev/null 2>&1
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# Starting a server when one runs already is refused at once; either way one is up afterwards.
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# A test may have Wine search like Windows, program folder first, for some libraries:
# ORVO_WINE_NATIVE_FIRST="winhttp,bcrypt". Wine takes the overrides from the environment a program
# starts with and hands them to the programs it starts (a change a program makes to its own
# environment is not taken), so they are set here, for the tested program only.
if [ -n "${ORVO_WINE_NATIVE_FIRST:-}" ]; then
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$ORVO_WINE_NATIVE_FIRST=n,b"
fi
exec wine "$@"
