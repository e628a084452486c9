#!/usr/bin/env bash
# Measures (not a test) how long the helper takes in mode "0", from its start to its final event,
# against the local HTTPS catalog server, beside how long Wine takes to start and end a program
# that does nothing; both measured alternately in one run by the same parent under Wine. Prints
# every repetition, the medians and their ratio.
#   bash scripts/bench-startup.sh [repetitions]     (default 15)
# Uses the same builds and demo catalog (a newer release) as scripts/demo.sh.
set -euo pipefail
repetitions="${1:-15}"
source "$(dirname "$0")/demo-setup.sh"

demo_build orvo_updater_helper orvo_startup_bench orvo_trivial_program
demo_settings
mkdir -p "$demo_work"
demo_catalog newer >/dev/null

trap 'demo_stop_server; bash "$demo_root/scripts/wine-bench.sh" stop' EXIT
demo_start_server >/dev/null
demo_reset_state

demo_say "helper start to final event (mode \"0\") vs. a trivial program, $repetitions repetitions"
"$demo_wine" "$demo_windows/tests/demo/orvo_startup_bench.exe" \
  "$demo_windows/helper/orvo_updater_helper.exe" \
  "$demo_windows/tests/demo/orvo_trivial_program.exe" "$repetitions" </dev/null
