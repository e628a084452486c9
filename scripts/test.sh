#!/usr/bin/env bash
# The README's test command: installs what is needed, builds both presets and runs every test,
# native first, then the Windows programs under Wine (bracketed by a persistent, warmed wineserver
# so that CTest never waits on Wine's background processes).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

jobs="${ORVO_JOBS:-$(nproc)}"
start=$(date +%s)

bash scripts/install-deps.sh

echo "== native: configure and build"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"

echo "== windows: configure and build"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

echo "== native: tests"
ctest --preset native -j "$jobs"

echo "== fuzz: regression (clang build in build/fuzz; each target replays its seeds, then a few seconds)"
ORVO_JOBS="$jobs" bash scripts/fuzz.sh --seconds "${ORVO_FUZZ_SECONDS:-5}" --jobs "$jobs"

echo "== windows: tests under Wine"
export ORVO_WINEPREFIX="$root/build/windows/wineprefix"
trap 'bash scripts/wine-bench.sh stop' EXIT
bash scripts/wine-bench.sh report
bash scripts/wine-bench.sh start
# One test at a time: most of them share the HTTPS test server and run one by one anyway, and a
# single stream of Wine processes keeps one wineserver's clients easy to account for.
wine_jobs="${ORVO_WINE_JOBS:-1}"
# Wine 8 fails now and then where Windows would not: its wineserver can vanish mid-run (its
# clients then hang until their time-out, and the registry falls back to its last save), and a
# process start can die inside Wine's own start-up. So the failed tests run again on a fresh bench:
# up to twice after the bench lost its wineserver, once after a failure on an intact bench. This
# log says which tests failed and why they ran again; a test that fails again fails the command.
failed_log="$root/build/windows/Testing/Temporary/LastTestsFailed.log"
rerun=()
retried=""
intact_rerun_used=0
for bench in 1 2 3; do
  if ctest --preset windows -j "$wine_jobs" "${rerun[@]}"; then
    break
  fi
  bash scripts/wine-bench.sh report
  if [ "$bench" -eq 3 ]; then
    exit 1
  fi
  failed="$(cut -d: -f2- "$failed_log" | paste -sd ' ' -)"
  if bash scripts/wine-bench.sh check; then
    if [ "$intact_rerun_used" -eq 1 ]; then
      exit 1
    fi
    intact_rerun_used=1
    echo "== windows: failed on an intact bench: ${failed}; they run once more on a fresh bench, and fail the command if they fail again"
  else
    echo "== windows: the Wine bench lost its wineserver during the run; the failed tests (${failed}) run again on a fresh bench"
  fi
  retried="$retried $failed"
  bash scripts/wine-bench.sh stop
  bash scripts/wine-bench.sh start
  rerun=(--rerun-failed)
done
if [ -n "$retried" ]; then
  echo "== windows: passed when run again on a fresh bench:$retried"
fi

echo "== all tests passed in $(( $(date +%s) - start )) s"
