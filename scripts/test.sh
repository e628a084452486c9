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
# A failure on a bench whose wineserver went away mid-run is the bench's, not the tests': the failed
# tests run again on a fresh bench (at most twice), and this log says so. Any other failure stands.
rerun=()
for bench in 1 2 3; do
  if ctest --preset windows -j "$wine_jobs" "${rerun[@]}"; then
    break
  fi
  bash scripts/wine-bench.sh report
  if bash scripts/wine-bench.sh check || [ "$bench" -eq 3 ]; then
    exit 1
  fi
  echo "== windows: the Wine bench lost its wineserver during the run; the failed tests run again on a fresh bench"
  bash scripts/wine-bench.sh stop
  bash scripts/wine-bench.sh start
  rerun=(--rerun-failed)
done

echo "== all tests passed in $(( $(date +%s) - start )) s"
