#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in their own
# build tree (configure preset "fuzz") and runs each for a while, starting from its seed corpus in
# fuzz/corpus/<target>/.
#
#   bash scripts/fuzz.sh [--seconds N] [--jobs J] [target ...]
#
#   --seconds N  run time of each target (default 300; the test command uses a few seconds)
#   --jobs J     targets run at the same time (default 1)
#   target       names as in fuzz/corpus/ (default: all of them)
#   ORVO_FUZZ_BUILD  build tree (default build/fuzz, the preset's folder)
#
# New inputs a run finds go to <build>/corpus/<target>/ (kept between runs, never into the tree);
# a crashing input is saved as <build>/artifacts/<target>-crash-<hash> and fails the run. Add such
# an input to fuzz/corpus/<target>/ once the fault is fixed, so that every later run replays it.
# Ends with a table of targets, executions and outcomes; exit code 1 if any target failed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds=300
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 64 ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

build="${ORVO_FUZZ_BUILD:-build/fuzz}"
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset fuzz -B "$build" >/dev/null
fi
cmake --build "$build" --target orvo_fuzzers -j "${ORVO_JOBS:-$(nproc)}"

mkdir -p "$build/artifacts" "$build/logs"
run_one() {
  local target="$1"
  local program="$build/fuzz/orvo_fuzz_$target"
  local work="$build/corpus/$target"
  mkdir -p "$work"
  if "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "fuzz/corpus/$target" \
      >"$build/logs/$target.log" 2>&1; then
    echo ok >"$build/logs/$target.result"
  else
    echo FAILED >"$build/logs/$target.result"
  fi
}

running=0
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/orvo_fuzz_$target" ]; then
    echo "fuzz.sh: no fuzz target named $target" >&2
    exit 64
  fi
  rm -f "$build/logs/$target.result"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-18s %12s %8s %10s  %s\n' target executions seconds corpus outcome
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  result="$(cat "$build/logs/$target.result" 2>/dev/null || echo FAILED)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  time_s="$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)"
  corpus="$(find "$build/corpus/$target" -type f | wc -l)"
  printf '%-18s %12s %8s %10s  %s\n' "$target" "${runs:-?}" "${time_s:-?}" "$corpus" "$result"
  if [ "$result" != ok ]; then
    failed=1
    grep -E 'ERROR|property broken|SUMMARY|expat' "$log" | head -5 | sed 's/^/    /'
    ls "$build/artifacts/$target-"* 2>/dev/null | sed 's/^/    input: /'
  fi
done
exit "$failed"
