#!/usr/bin/env bash
# Builds the benchmark program (bench/, Google Benchmark, Release) in its own tree (configure preset
# "bench") and runs it, then prints each figure beside its floor with the ratio and the goal. Not
# part of the test command.
#
# The verifications are also set beside their limit, measured in the same run: libsodium's Ed25519
# over the same catalog plus one write, flush and rename of the very state bytes the library
# writes; on the memory file system, where a flush costs nothing, that ratio is the library's CPU
# work. Then one verification of each kind runs on the disk under strace (scripts/install-deps.sh
# installs it), which counts its flush calls: a fresh state, the largest state checked a second
# after it was written, and the same check again within that second.
#
#   bash scripts/bench.sh
#
#   ORVO_BENCH_BUILD  build tree (default build/bench, the preset's folder)
#   ORVO_BENCH_DISK   folder on the disk a state directory would use (default /var/tmp)
#   ORVO_BENCH_MEMORY folder on a memory file system, where flushes cost nothing (default /dev/shm;
#                     skipped when absent): the same runs there show what the CPU alone costs
#
# The verification figures depend on the disk's flush time; on a shared or loaded machine repeat
# the run. Each benchmark is repeated three times and the median is shown.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

build="${ORVO_BENCH_BUILD:-build/bench}"
disk="${ORVO_BENCH_DISK:-/var/tmp}"
memory="${ORVO_BENCH_MEMORY:-/dev/shm}"

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset bench -B "$build" >/dev/null
fi
cmake --build "$build" --target orvo_bench -j "${ORVO_JOBS:-$(nproc)}"
if ! command -v strace >/dev/null; then
  echo "bench.sh: strace is missing (bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi

run() {  # <folder> <output> [filter]
  TMPDIR="$1" "$build/bench/orvo_bench" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$2" ${3:+--benchmark_filter="$3"} >"$2.log" 2>&1 || {
    cat "$2.log" >&2
    exit 1
  }
}

echo "== benchmarks, state directories in $disk ($(stat -f -c %T "$disk"))"
run "$disk" "$build/disk.json"
memory_json=""
if [ -d "$memory" ]; then
  echo "== the verification benchmarks again in $memory ($(stat -f -c %T "$memory"))"
  run "$memory" "$build/memory.json" 'State'
  memory_json="$build/memory.json"
fi

# The flush calls of one verification on the disk: <state dir> <catalog file> <now>. strace ends
# with the probe's exit code; a verification that did not succeed prints "failed".
work="$(mktemp -d "$disk/orvo-bench-flushes-XXXXXX")"
trap 'rm -rf "$work"' EXIT
now="$("$build/bench/orvo_bench_inputs" "$work")"
flush_calls='fsync|fdatasync|syncfs|sync|sync_file_range|msync'
flushes() {
  if strace -f -qq -o "$work/trace" -e trace="${flush_calls//|/,}" \
      "$build/bench/orvo_bench_memory_probe" "$1" "$2" "$work/policy.json" "$work/report" "$3" \
      >/dev/null 2>&1; then
    grep -cE "^([0-9]+ +)?($flush_calls)\(" "$work/trace" || true
  else
    echo failed
  fi
}
echo "== flush calls of one verification, state directories in $disk (strace)"
mkdir "$work/fresh" "$work/largest"
fresh_flushes="$(flushes "$work/fresh" "$work/first_catalog.json" "$now")"
cp "$work/largest_state.json" "$work/largest/state.json"
printf 'orvo-updater-state-v1\n' >"$work/largest/initialized"
largest_flushes="$(flushes "$work/largest" "$work/largest_catalog.json" "$((now + 1))")"
same_flushes="$(flushes "$work/largest" "$work/largest_catalog.json" "$((now + 1))")"

python3 - "$build/disk.json" "$memory_json" "$disk" "$memory" \
  "$fresh_flushes" "$largest_flushes" "$same_flushes" <<'PY'
import json, sys

def load(path):
    if not path:
        return {}
    with open(path) as f:
        data = json.load(f)
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") == "median":
            out[b["run_name"]] = b
    return out

disk, memory = load(sys.argv[1]), load(sys.argv[2])
disk_name, memory_name = sys.argv[3], sys.argv[4]

def us(b):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
    return b["real_time"] * scale

def key(results, prefix):
    for name, b in results.items():
        if name.startswith(prefix):
            return b
    return None

rows = []
def ratio_row(label, results, subject, floor, goal):
    s, f = key(results, subject), key(results, floor)
    if not s or not f:
        rows.append((label, "-", "-", "-", "-", "missing"))
        return
    r = us(s) / us(f)
    verdict = "" if goal is None else ("met" if r <= goal else "MISSED")
    rows.append((label, "%.3f us" % us(s), "%.3f us" % us(f), "%.2f" % r,
                 "" if goal is None else "<= %.2f" % goal, verdict))

for results, where in ((disk, disk_name), (memory, memory_name)):
    if not results:
        continue
    ratio_row("verify, fresh state / limit [%s]" % where, results, "BM_VerifyFreshState", "BM_LimitFreshState",
              8.0 if results is memory else None)
    ratio_row("verify, largest state / limit [%s]" % where, results, "BM_VerifyLargestState",
              "BM_LimitLargestState", 8.0 if results is memory else None)
    # On disk a fresh state takes four flushes (state.json and "initialized", each file and its
    # folder), the floor two: that row has no goal, the flush count below holds the disk's.
    ratio_row("verify, fresh state [%s]" % where, results, "BM_VerifyFreshState", "BM_FloorFreshState",
              1.5 if results is memory else None)
    ratio_row("verify, largest state [%s]" % where, results, "BM_VerifyLargestState", "BM_FloorLargestState", 2.0)
    ratio_row("revalidate, largest state [%s]" % where, results, "BM_RevalidateLargestState", "BM_FloorLargestState", 2.0)
ratio_row("strict Ed25519 / libgcrypt gcry_pk_verify", disk, "BM_Ed25519Strict", "BM_Ed25519Libgcrypt", 1.10)
ratio_row("strict Ed25519 / libsodium (reference)", disk, "BM_Ed25519Strict", "BM_Ed25519Libsodium", None)
for bench, label in (("BM_Emit", "orvo::emit"), ("BM_PublishProgress", "publishProgress")):
    for arg, who in (("1", "parent reading without pause"), ("2", "parent polling every 1 ms")):
        ratio_row("%s, %s / alone" % (label, who), disk, "%s/parent:%s" % (bench, arg),
                  "%s/parent:0" % bench, None)
for label, count, goal in (("flushes, fresh state [%s]" % disk_name, sys.argv[5], 4),
                          ("flushes, largest state a second later [%s]" % disk_name, sys.argv[6], 2),
                          ("flushes, largest state in the same second [%s]" % disk_name, sys.argv[7], 2)):
    met = count.isdigit() and int(count) <= goal
    rows.append((label, count, "", "", "<= %d" % goal, "met" if met else "MISSED"))
m = key(disk, "BM_PeakMemoryLargest")
if m:
    extra, peak = m["verification_KiB"], m["peak_KiB"]
    # The goal: no more than the 6 MiB the verification took before its reader and writer were
    # rewritten.
    rows.append(("peak memory, largest catalog and state", "%.0f KiB" % extra, "6144 KiB",
                 "%.2f" % (extra / 6144), "<= 1.00", "met" if extra <= 6144 else "MISSED"))
    rows.append(("  (whole process peak, its own before)", "%.0f KiB" % peak,
                 "%.0f KiB" % m["before_KiB"], "", "", ""))

widths = [max(len(str(r[i])) for r in rows + [("measure", "time", "floor", "ratio", "goal", "")]) for i in range(6)]
header = ("measure", "time", "floor", "ratio", "goal", "")
for r in [header] + rows:
    print("  ".join(str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i]) for i, c in enumerate(r)))
PY
