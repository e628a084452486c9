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
bash scripts/wine-bench.sh start
ctest --preset windows -j "$jobs"

echo "== all tests passed in $(( $(date +%s) - start )) s"
