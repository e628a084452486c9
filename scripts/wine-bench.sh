#!/usr/bin/env bash
# Brackets a run of Windows tests:
#   start   creates the prefix if needed, brings up a persistent, warmed wineserver and records it
#   check   succeeds while the recorded wineserver still runs: a run whose server went away (its
#           clients then wait for ever, and a new server has only the registry last saved to disk)
#           says nothing about the programs under test
#   stop    ends the server and every Wine process of the prefix, also those a dead server left
#   report  prints what the bench is made of and its state (Wine, its server, whether the prefix
#           saved the test root that the HTTPS test server's certificate needs, the end of that
#           server's log), for a log
#   ORVO_WINEPREFIX=<build>/wineprefix scripts/wine-bench.sh start|check|stop|report
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
: "${ORVO_WINEPREFIX:?ORVO_WINEPREFIX must name the Wine prefix of a windows build tree}"
record="$ORVO_WINEPREFIX.server"

# The live Wine processes (not zombies) of this prefix: Wine's own programs, found by their
# environment. Nothing else is ever listed, whatever the caller's environment holds.
prefix_processes() {
  local dir
  for dir in /proc/[0-9]*; do
    case "$(readlink "$dir/exe" 2>/dev/null)" in
      */wine/wine*) ;;
      *) continue ;;
    esac
    grep -qs "^State:[[:space:]]*Z" "$dir/status" && continue
    tr '\0' '\n' <"$dir/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$ORVO_WINEPREFIX" || continue
    echo "${dir#/proc/}"
  done
}

prefix_server() {
  local pid
  for pid in $(prefix_processes); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = wineserver64 ] && echo "$pid"
  done
  return 0
}

case "${1:-}" in
  start)
    "$here/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1
    prefix_server >"$record"
    [ -s "$record" ] || { echo "wine-bench: no wineserver runs for $ORVO_WINEPREFIX" >&2; exit 1; }
    ;;
  check)
    recorded="$(cat "$record" 2>/dev/null || true)"
    if [ -z "$recorded" ] || [ "$(prefix_server)" != "$recorded" ]; then
      echo "wine-bench: the wineserver started for this run (${recorded:-none}) is gone;" \
        "now running: $(prefix_server | tr '\n' ' ')"
      exit 1
    fi
    ;;
  stop)
    # -k only signals the server: wait until it has gone, so that a `start` right after cannot
    # attach its warm-up to a server that is still going down (its processes would be orphaned).
    WINEPREFIX="$ORVO_WINEPREFIX" wineserver -k </dev/null >/dev/null 2>&1 || true
    WINEPREFIX="$ORVO_WINEPREFIX" wineserver -w </dev/null >/dev/null 2>&1 || true
    # Processes whose server died are not reached by -k.
    orphans="$(prefix_processes)"
    if [ -n "$orphans" ]; then
      kill -9 $orphans 2>/dev/null || true
    fi
    rm -f "$record"
    ;;
  report)
    build="$(dirname "$ORVO_WINEPREFIX")"
    echo "wine-bench: $(command -v wine || echo 'no wine') ($(wine --version 2>/dev/null || echo '?')), $(uname -sr)"
    echo "wine-bench: wineserver of the prefix: $(prefix_server | tr '\n' ' ')(recorded at start: $(cat "$record" 2>/dev/null || echo none))"
    root_der="$build/tests/server/pki/root.der"
    if [ -f "$root_der" ] && [ -f "$ORVO_WINEPREFIX/system.reg" ]; then
      thumbprint="$(openssl x509 -inform der -in "$root_der" -noout -fingerprint -sha1 |
        sed 's/.*=//; s/://g')"
      if grep -qiF "Certificates\\\\$thumbprint]" "$ORVO_WINEPREFIX/system.reg"; then
        echo "wine-bench: the test root $thumbprint is saved in the prefix's Root store"
      else
        echo "wine-bench: the test root $thumbprint is not (yet) saved in the prefix's Root store"
      fi
    fi
    if [ -f "$build/tests/server/server.log" ]; then
      echo "wine-bench: end of the HTTPS test server's log:"
      tail -n 20 "$build/tests/server/server.log"
    fi
    ;;
  *) echo "usage: wine-bench.sh start|check|stop|report" >&2; exit 2 ;;
esac
