# Shared by scripts/demo.sh and scripts/bench-startup.sh (sourced, not run): builds what the demo
# needs, signs a demo catalog with the build's throwaway key, serves it from the local HTTPS test
# server, and trusts that server's test root inside the build's Wine prefix only.
#
# Build folders: build/native and build/windows (the presets' own), or the folders named by
# ORVO_DEMO_NATIVE_DIR and ORVO_DEMO_WINDOWS_DIR. An existing build keeps its settings (ports,
# key); a new one is configured from the preset. ORVO_JOBS sets the build's parallelism (default 2).

demo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
demo_native="${ORVO_DEMO_NATIVE_DIR:-$demo_root/build/native}"
demo_windows="${ORVO_DEMO_WINDOWS_DIR:-$demo_root/build/windows}"
demo_jobs="${ORVO_JOBS:-2}"
demo_work="$demo_windows/demo"

demo_say() { printf '== %s\n' "$*"; }
demo_fail() { printf 'demo: %s\n' "$*" >&2; exit 1; }

demo_configure() {  # demo_configure <preset> <folder>
  if [ -f "$2/CMakeCache.txt" ]; then
    cmake -B "$2" >/dev/null
  else
    cmake --preset "$1" -B "$2" >/dev/null
  fi
}

# demo_build <windows targets...>: installs the packages, builds the publisher tool natively and the
# given Windows programs (plus the test root installer).
demo_build() {
  bash "$demo_root/scripts/install-deps.sh"
  demo_say "building the publisher tool (native) in $demo_native"
  (cd "$demo_root" && demo_configure native "$demo_native" &&
    cmake --build "$demo_native" --target orvo-catalog -j "$demo_jobs" >/dev/null)
  demo_say "building the helper and the demo parent (windows) in $demo_windows"
  (cd "$demo_root" && demo_configure windows "$demo_windows" &&
    cmake --build "$demo_windows" --target orvo_test_trust_root "$@" -j "$demo_jobs" >/dev/null)
  demo_tool="$demo_native/tools/orvo-catalog/orvo-catalog"
  [ -x "$demo_tool" ] || demo_fail "the publisher tool was not built ($demo_tool)"
}

demo_cache() {  # demo_cache <variable>: its value in the windows build's cache
  sed -n "s/^$1:[A-Z]*=//p" "$demo_windows/CMakeCache.txt"
}

demo_product() {  # demo_product <macro>: its string in the windows build's product header
  local value
  value="$(sed -n "s/^#define $1 \"\(.*\)\"$/\1/p" "$demo_windows/generated/product/orvo_product.h")"
  [ -n "$value" ] || demo_fail "no $1 in the windows build's product header"
  printf '%s' "$value"
}

# Reads the windows build's deployment settings the demo depends on.
demo_settings() {
  demo_port="$(demo_cache ORVO_CATALOG_PORT)"
  # The helper's request path, as this build's deployment values give it (generated from the lane
  # words unless ORVO_CATALOG_PATH overrides it).
  demo_catalog_path="$(sed -n 's/^constexpr wchar_t kCatalogPath\[\] = L"\(.*\)";$/\1/p' \
    "$demo_windows/generated/orvo_deployment.h")"
  [ -n "$demo_catalog_path" ] || demo_fail "no catalog path in the windows build's deployment header"
  demo_control_port="$(demo_cache ORVO_TEST_CONTROL_PORT)"
  demo_secret="$(demo_cache ORVO_SIGNING_KEY_FILE)"
  demo_policy="$demo_windows/deployment/policy.json"
  [ "$(demo_cache ORVO_CATALOG_HOST)" = localhost ] ||
    demo_fail "the demo serves the catalog on localhost; this build's ORVO_CATALOG_HOST differs"
  [ -n "$demo_secret" ] && [ -f "$demo_secret" ] && [ -f "$demo_policy" ] ||
    demo_fail "this build was given ORVO_PUBLIC_KEY: it has no throwaway key to sign demo catalogs"
  # The product word and the application name, as this build's product header gives them
  # (generated from cmake/Product.cmake).
  demo_product_word="$(demo_product ORVO_PRODUCT_WORD)"
  demo_application="$(demo_product ORVO_PRODUCT_APPLICATION_NAME)"
  export ORVO_WINEPREFIX="$(demo_cache ORVO_WINEPREFIX)"
  demo_wine="$demo_root/scripts/wine-run.sh"
  demo_server_dir="$demo_work/server"
}

# demo_catalog <newer|up-to-date|rejected>: signs $demo_work/catalog.json.
#   newer       the next release after the running one, signed with the build's key
#   up-to-date  the running release itself, signed with the build's key (the publisher tool checks
#               a payload against the policy it is given, so it is signed with the policy of the
#               installations older than the running release, for which it is news)
#   rejected    the next release, signed with a key of its own that the helper does not trust
# Every catalog has a fresh, rising sequence (the current time), so repeated runs never look like
# a rollback.
demo_catalog() {
  local kind="$1" now secret policy
  rm -rf "$demo_work/sign" && mkdir -p "$demo_work/sign" && chmod 700 "$demo_work/sign"
  now="$(date +%s)"
  secret="$demo_secret"
  policy="$demo_policy"
  python3 - "$kind" "$now" "$demo_policy" "$demo_work/sign" "$demo_product_word" <<'PY'
import json, sys
kind, now, policy_file, out, product = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
policy = json.load(open(policy_file))
major, minor, patch = policy["current_version"].split(".")
build = int(policy["current_build"])
if kind == "up-to-date":
    version, number = policy["current_version"], build
    older = dict(policy, current_version="%s.%s.%d" % (major, minor, int(patch) - 1),
                 current_build=str(build - 1))
    json.dump(older, open(out + "/policy-older.json", "w"), separators=(",", ":"))
else:
    version, number = "%s.%s.%d" % (major, minor, int(patch) + 1), build + 1
payload = {
    "schema": 1, "product": product, "environment": policy["environment"],
    "channel": policy["channel"], "platform": policy["platform"],
    "architecture": policy["architecture"], "release_id": "demo-" + version,
    "version": version, "build": str(number), "sequence": now, "issued_at": now - 60,
    "expires_at": now + 7 * 86400 - 120, "url": "", "size": 0, "sha256": "",
    "ed_signature": "", "notes": "Demo release " + version + "."}
json.dump(payload, open(out + "/payload.json", "w"), separators=(",", ":"))
open(out + "/OrvoSetup.exe", "w").write("stand-in installer of the demo release " + version + "\n")
PY
  if [ "$kind" = up-to-date ]; then
    policy="$demo_work/sign/policy-older.json"
  elif [ "$kind" = rejected ]; then
    secret="$demo_work/sign/other.key"
    local array
    array="$("$demo_tool" keygen --secret "$secret" | sed -n 's/^public_key (policy JSON): *//p')"
    python3 -c 'import json,sys; p=json.load(open(sys.argv[1])); p["public_key"]=json.loads(sys.argv[2]); json.dump(p, open(sys.argv[3], "w"), separators=(",", ":"))' \
      "$demo_policy" "$array" "$demo_work/sign/policy-other.json"
    policy="$demo_work/sign/policy-other.json"
  fi
  "$demo_tool" artifact --secret "$secret" --file "$demo_work/sign/OrvoSetup.exe" \
    --payload "$demo_work/sign/payload.json" \
    --prefix "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["artifact_prefix"])' "$demo_policy")" \
    --out "$demo_work/sign/payload.json" >/dev/null
  "$demo_tool" sign --secret "$secret" --policy "$policy" --payload "$demo_work/sign/payload.json" \
    --now "$now" --out "$demo_work/catalog.json"
}

# Makes the test certificates (kept while valid), trusts the test root in the build's prefix only,
# and starts the HTTPS server with the catalog on the helper's path. demo_stop_server ends it.
demo_start_server() {
  local pki="$demo_windows/tests/server/pki"
  bash "$demo_root/tests/server/make-certs.sh" "$pki" >/dev/null
  "$demo_wine" "$demo_windows/tests/server/orvo_test_trust_root.exe" "$pki/root.der" \
    </dev/null >/dev/null
  mkdir -p "$demo_work/artifacts"
  python3 "$demo_root/tests/server/serverctl.py" start --dir "$demo_server_dir" \
    --port "$demo_port" --control-port "$demo_control_port" --pki "$pki" \
    --artifacts "$demo_work/artifacts"
  python3 - "$demo_control_port" "$demo_catalog_path" "$demo_work/catalog.json" <<'PY'
import json, sys, urllib.request
port, path, catalog = sys.argv[1], sys.argv[2], sys.argv[3]
request = urllib.request.Request(
    "http://127.0.0.1:%s/route" % port, method="POST",
    data=json.dumps({"path": path, "behaviour": "body", "file": catalog}).encode())
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
with opener.open(request, timeout=5) as reply:
    assert reply.status == 200
PY
}

demo_stop_server() {
  python3 "$demo_root/tests/server/serverctl.py" stop --dir "$demo_server_dir"
}

# Removes the helper's trust state in the build's prefix (C:\users\<user>\AppData\Local\
# <application name>\Updater, the leaf named in helper/files_win.cpp), so each demo starts like a
# fresh installation.
demo_reset_state() {
  rm -rf "$ORVO_WINEPREFIX"/drive_c/users/*/AppData/Local/"$demo_application"/Updater
}
