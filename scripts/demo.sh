#!/usr/bin/env bash
# The README's run command: the helper's update check (mode "0") end to end on this machine.
#   bash scripts/demo.sh [--up-to-date | --rejected]
# Installs what is needed, builds the publisher tool (native) and the helper with a demo parent
# (windows), signs a fresh demo catalog with the build's own throwaway key, serves it from the
# local HTTPS test server (its test root trusted inside the build's Wine prefix only), starts the
# helper through the parent client under Wine, prints every event as it arrives, then `exited` and
# the exit code, and stops the server.
#   (no option)    a release newer than the running one: "available"/"verified" with its version
#   --up-to-date   a catalog of the running release: "up_to_date"/"verified"
#   --rejected     a catalog signed by another key: "error"/"catalog_rejected"
#   --install      mode "2": a newer release whose installer is the test stand-in, installed
#                  through the test stand-in of the update framework (the helper's test build
#                  pinned to the stand-ins): the events as they come, a progress bar drawn from
#                  the block's progress area, then the command line the installer was started with
#                  ("<path>" /S)
# Safe to repeat: each run starts from an empty trust state and signs with a rising sequence.
set -euo pipefail
kind=newer
case "${1:-}" in
  "") ;;
  --up-to-date) kind=up-to-date ;;
  --rejected) kind=rejected ;;
  --install) kind=install ;;
  *) echo "usage: scripts/demo.sh [--up-to-date | --rejected | --install]" >&2; exit 2 ;;
esac
source "$(dirname "$0")/demo-setup.sh"

if [ "$kind" = install ]; then
  source "$(dirname "$0")/demo-install.sh"
  demo_install
  exit 0
fi

demo_build orvo_updater_helper orvo_parent_demo
demo_settings
mkdir -p "$demo_work"

demo_say "signing the demo catalog ($kind)"
demo_catalog "$kind"

trap 'demo_stop_server; bash "$demo_root/scripts/wine-bench.sh" stop' EXIT
demo_say "starting the HTTPS catalog server on https://localhost:$demo_port"
demo_start_server
demo_reset_state

demo_say "the helper, mode \"0\", as the game's parent client sees it"
"$demo_wine" "$demo_windows/tests/demo/orvo_parent_demo.exe" \
  "$demo_windows/helper/orvo_updater_helper.exe" 0 </dev/null
