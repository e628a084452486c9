#!/usr/bin/env bash
# Brackets a run of Windows tests: `start` creates the prefix if needed and brings up a persistent,
# warmed wineserver; `stop` ends it (and every Wine process of that prefix).
#   ORVO_WINEPREFIX=<build>/wineprefix scripts/wine-bench.sh start|stop
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${ORVO_WINEPREFIX:?ORVO_WINEPREFIX must name the Wine prefix of a windows build tree}"
case "${1:-}" in
  start) "$here/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1 ;;
  stop)
    WINEPREFIX="$ORVO_WINEPREFIX" wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
  *) echo "usage: wine-bench.sh start|stop" >&2; exit 2 ;;
esac
