#!/usr/bin/env bash
# Measures (not a test) how long the helper takes in mode "0" against the local HTTPS catalog
# server, beside two baselines: a program that does nothing (Wine's cost of a process) and a bare
# GET of the same catalog from the same server with the helper's own download code (the request's
# cost, tests/demo/bare_get_win.cpp). All three are started alternately in one run by the same
# parent under Wine and timed from CreateProcessW to their end. Prints every repetition, the
# medians and their ratios (helper / bare GET first).
#   bash scripts/bench-startup.sh [repetitions]     (default 15)
# Uses the same builds and demo catalog (a newer release) as scripts/demo.sh.
set -euo pipefail
repetitions="${1:-15}"
source "$(dirname "$0")/demo-setup.sh"

demo_build orvo_updater_helper orvo_startup_bench orvo_trivial_program orvo_bare_get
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
