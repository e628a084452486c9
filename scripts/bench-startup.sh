#!/usr/bin/env bash
# Measures (not a test) how long the helper takes in mode "0" against the local HTTPS catalog
# server, beside two baselines: a program that does nothing (Wine's cost of a process) and a bare
# GET of the same catalog from the same server with the helper's own download code (the request's
# cost, tests/demo/bare_get_win.cpp). All three are started alternately in one run by the same
# parent under Wine and timed from CreateProcessW to their end. Prints every repetition, the
# medians and their ratios (helper / bare GET first), and the medians of the runs' paired
# differences and ratios (each helper run against the bare GET of its repetition). Then the
# helper's work after the download, step by step in one process (tests/demo/helper_phases_win.cpp),
# run once per process against the state the helper runs left: the medians of each step.
#   bash scripts/bench-startup.sh [repetitions]     (default 15)
# Uses the same builds and demo catalog (a newer release) as scripts/demo.sh.
set -euo pipefail
repetitions="${1:-15}"
source "$(dirname "$0")/demo-setup.sh"

demo_build orvo_updater_helper orvo_startup_bench orvo_trivial_program orvo_bare_get \
  orvo_helper_phases
demo_settings
mkdir -p "$demo_work"
demo_catalog newer >/dev/null

trap 'demo_stop_server; bash "$demo_root/scripts/wine-bench.sh" stop' EXIT
demo_start_server >/dev/null
demo_reset_state

demo_say "helper in mode \"0\" vs. a bare GET and a trivial program, port $demo_port, $repetitions repetitions"
"$demo_wine" "$demo_windows/tests/demo/orvo_startup_bench.exe" \
  "$demo_windows/helper/orvo_updater_helper.exe" \
  "$demo_windows/tests/demo/orvo_bare_get.exe" \
  "$demo_windows/tests/demo/orvo_trivial_program.exe" "$repetitions" </dev/null

demo_say "the helper's work after the download, one process each, $repetitions processes (ms)"
for _ in $(seq "$repetitions"); do
  "$demo_wine" "$demo_windows/tests/demo/orvo_helper_phases.exe" "$demo_work/catalog.json" </dev/null
done | python3 -c '
import re, statistics, sys
rows = [re.findall(r"([a-z ]+?) ([0-9.]+)", line) for line in sys.stdin if line.strip()]
if not rows:
    sys.exit("no phase was measured")
for i, (name, _) in enumerate(rows[0]):
    values = [float(row[i][1]) for row in rows]
    print(f"  {name.strip()}: median {statistics.median(values):.2f}, "
          f"min {min(values):.2f}, max {max(values):.2f}")
'
