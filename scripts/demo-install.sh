# The install mode of scripts/demo.sh (sourced after demo-setup.sh, not run): mode "2" end to end
# with the test stand-ins of tests/standins in place of the update framework, WebView2Loader.dll
# and the release's installer, and the helper's test build pinned to them (tests/session).
#
# The folder C:\orvo-demo-install of the build's Wine prefix is made afresh with the helper and the
# two libraries; the framework stand-in saves the download into a new folder inside it, where the
# installer stand-in records its command line in "installer.log".

demo_install() {
  demo_build orvo_session_helper orvo_standin_winsparkle orvo_standin_webview2loader \
    orvo_standin_installer orvo_install_demo
  demo_settings
  mkdir -p "$demo_work"

  local standins="$demo_windows/tests/standins"
  local folder="$ORVO_WINEPREFIX/drive_c/orvo-demo-install"
  demo_say "signing the demo catalog (newer release, its installer the test stand-in)"
  demo_catalog newer
  # The release's artifact is the installer stand-in: fill in its fields and sign again.
  cp "$standins/installer/installer.exe" "$demo_work/sign/OrvoSetup.exe"
  "$demo_tool" artifact --secret "$demo_secret" --file "$demo_work/sign/OrvoSetup.exe" \
    --payload "$demo_work/sign/payload.json" \
    --prefix "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["artifact_prefix"])' "$demo_policy")" \
    --out "$demo_work/sign/payload.json" >/dev/null
  "$demo_tool" sign --secret "$demo_secret" --policy "$demo_policy" \
    --payload "$demo_work/sign/payload.json" --now "$(date +%s)" --out "$demo_work/catalog.json" \
    >/dev/null

  trap 'demo_stop_server; bash "$demo_root/scripts/wine-bench.sh" stop' EXIT
  demo_say "starting the HTTPS server on https://localhost:$demo_port (catalog and artifact)"
  demo_start_server
  # The artifact URL names the artifact host without a port; the framework stand-in sends it to
  # this server's port. Serve the installer at the URL's path.
  python3 - "$demo_control_port" "$demo_work/sign/payload.json" \
    "$demo_work/sign/OrvoSetup.exe" <<'PY'
import json, sys, urllib.parse, urllib.request
port, payload, artifact = sys.argv[1], sys.argv[2], sys.argv[3]
path = urllib.parse.urlsplit(json.load(open(payload))["url"]).path
request = urllib.request.Request(
    "http://127.0.0.1:%s/route" % port, method="POST",
    data=json.dumps({"path": path, "behaviour": "body", "file": artifact,
                     "type": "application/octet-stream"}).encode())
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with opener.open(request, timeout=5) as reply:
    assert reply.status == 200
PY
  demo_reset_state

  rm -rf "$folder" && mkdir -p "$folder"
  cp "$demo_windows/tests/session/orvo_session_helper/orvo_updater_helper.exe" \
    "$standins/framework/WinSparkle.dll" "$standins/framework/WebView2Loader.dll" "$folder/"
  # Small progress reports with a short pause, so that the bar can be seen moving.
  printf 'progress_chunk=8192\nprogress_delay_ms=25\n' >"$folder/standin.cfg"

  demo_say "the helper, mode \"2\", as the game's parent client sees it"
  local status=0
  "$demo_wine" "$demo_windows/tests/session/orvo_install_demo.exe" \
    'C:\orvo-demo-install\orvo_updater_helper.exe' </dev/null || status=$?

  # The installer runs on after the helper has ended; give it a moment to record its start.
  local log="" tries=0
  while [ -z "$log" ] && [ "$tries" -lt 100 ]; do
    log="$(cat "$folder"/download-*/installer.log 2>/dev/null || true)"
    [ -n "$log" ] || { sleep 0.1; tries=$((tries + 1)); }
  done
  if [ -n "$log" ]; then
    demo_say "the installer was started with: $log"
  else
    demo_say "the installer recorded no start"
    status=1
  fi
  return "$status"
}
