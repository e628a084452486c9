# What a release build (ORVO_RELEASE=ON) refuses in the deployment values beyond their format:
# servers that only exist on the build or test machine or the local network, and addresses that
# skip the name check.
# Included by cmake/Deployment.cmake; usable on its own in a script (cmake -P), which is how the
# refusal table is tested (tests/configuration/).
#
# Each function sets <out> to the empty string when the value is fit for a release, else to the
# reason, one line that names the rule. Whether the value is well formed at all is checked before
# (cmake/Deployment.cmake); these functions look only at what a release must not point to.
include_guard(GLOBAL)

# The only port a release may use for the catalog: HTTPS's own.
set(ORVO_RELEASE_CATALOG_PORT 443)

# The last labels of names that never reach a public server: multicast DNS (.local), names
# reserved for private networks, tests, documentation or no use at all (RFC 2606, RFC 6761,
# RFC 6762 appendix G, RFC 8375), and onion services.
set(ORVO_RELEASE_PRIVATE_SUFFIXES
  local localdomain internal lan home.arpa test example invalid onion)

# orvo_release_host_problem(<host> <out>)
# Refused, in any letter case:
#  - "localhost" and every name below it ("*.localhost"): the machine itself, never a release
#    server (its other spellings in host files, "ip6-localhost", "ip6-loopback" and
#    "localhost.localdomain", fall under the next two rules);
#  - a single label ("updates", "wpad"): Windows resolves such a name over LLMNR and NetBIOS too,
#    which anyone on the same network can answer;
#  - a name ending in one of ORVO_RELEASE_PRIVATE_SUFFIXES (".local", ".home.arpa", ...) or being
#    one: resolved on the local network, or never resolved at all;
#  - an IP literal in any spelling: a last label of digits only ("127.0.0.1", "10.1", "2130706433",
#    octal "0177.1") or starting with "0x" ("0x7f000001", "127.0.0.0x1"), the forms that name
#    resolution takes as an address, and a bracketed IPv6 literal ("[::1]"). A certificate names
#    host names; an address would bypass the release's DNS name;
#  - an IPv4 address embedded as four numeric labels anywhere in the name ("127.0.0.1.nip.io"):
#    wildcard DNS services answer such names with the embedded address, whoever chose it.
function(orvo_release_host_problem host out)
  string(TOLOWER "${host}" name)
  set(problem "")
  string(REGEX REPLACE "^.*\\." "" last_label "${name}")
  set(private_suffix "")
  foreach(suffix IN LISTS ORVO_RELEASE_PRIVATE_SUFFIXES)
    string(REPLACE "." "\\." pattern "${suffix}")
    if(name MATCHES "(^|\\.)${pattern}$")
      set(private_suffix "${suffix}")
      break()
    endif()
  endforeach()
  if(name MATCHES "^\\[")
    set(problem "an IPv6 address literal, not a host name")
  elseif(name STREQUAL "localhost" OR name MATCHES "\\.localhost$")
    set(problem "a name of the local machine (localhost)")
  elseif(last_label MATCHES "^[0-9]+$" OR last_label MATCHES "^0x")
    set(problem "an IP address literal, not a host name")
  elseif(name MATCHES "(^|\\.)[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+(\\.|$)")
    set(problem "an IPv4 address embedded in the name (four numeric labels)")
  elseif(NOT name MATCHES "\\.")
    set(problem "a single-label name, resolved on the local network (LLMNR, NetBIOS)")
  elseif(NOT private_suffix STREQUAL "")
    set(problem "a name under .${private_suffix}, which no public server answers")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# orvo_release_port_problem(<port> <out>)
function(orvo_release_port_problem port out)
  if("${port}" STREQUAL "${ORVO_RELEASE_CATALOG_PORT}")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "port ${port}: a release uses the HTTPS port ${ORVO_RELEASE_CATALOG_PORT}"
      PARENT_SCOPE)
  endif()
endfunction()

# The deployment values a release build must be given explicitly (-D or a preset), in the order
# the refusal lists them. ORVO_CATALOG_PATH and ORVO_RETIRED_KEY_IDS are optional.
set(ORVO_RELEASE_REQUIRED_VALUES
  ORVO_HANDSHAKE_TOKEN ORVO_CATALOG_HOST ORVO_CATALOG_PORT ORVO_ARTIFACT_HOST ORVO_PUBLIC_KEY
  ORVO_WEBVIEW2LOADER_SHA256 ORVO_WINSPARKLE_SHA256)

# orvo_release_value_hint(<name> <out>)
# What to give for a required value and how to make it: "-D<name>=<form>: <how>".
function(orvo_release_value_hint name out)
  set(hex "<64 lower-case hex>")
  if(name STREQUAL "ORVO_HANDSHAKE_TOKEN")
    string(CONCAT hint "${hex}: make one with `openssl rand -hex 32`; the game's parent client is "
      "built with the same token")
  elseif(name STREQUAL "ORVO_CATALOG_HOST")
    string(CONCAT hint "<host name>: the DNS name of the server the catalog is fetched from over "
      "HTTPS (no localhost, no IP address), or instead -DORVO_CATALOG_HOSTS=<host[:port];...> for a "
      "primary and its mirrors")
  elseif(name STREQUAL "ORVO_CATALOG_PORT")
    set(hint "${ORVO_RELEASE_CATALOG_PORT}: the HTTPS port, the only one a release uses")
  elseif(name STREQUAL "ORVO_ARTIFACT_HOST")
    string(CONCAT hint "<host name>: the DNS name the installers are downloaded from "
      "(artifact_prefix https://<host>/)")
  elseif(name STREQUAL "ORVO_PUBLIC_KEY")
    string(CONCAT hint "${hex}: the line `public key (hex)` that "
      "`orvo-catalog keygen --secret <new file>` prints on the signing machine")
  elseif(name STREQUAL "ORVO_WEBVIEW2LOADER_SHA256")
    string(CONCAT hint "${hex}: `sha256sum WebView2Loader.dll | cut -d' ' -f1` of the exact file "
      "shipped beside the helper")
  elseif(name STREQUAL "ORVO_WINSPARKLE_SHA256")
    string(CONCAT hint "${hex}: `sha256sum WinSparkle.dll | cut -d' ' -f1` of the exact file "
      "shipped beside the helper")
  else()
    set(hint "<value>")
  endif()
  set(${out} "-D${name}=${hint}" PARENT_SCOPE)
endfunction()

# orvo_release_missing_refusal(<missing names> <out>)
# One refusal for every required value not given, one line each (indented, so that CMake prints
# it unwrapped): "<name>: a release build (ORVO_RELEASE=ON) needs this value given explicitly
# with -D<name>=<form>: <how>". Empty when nothing is missing.
function(orvo_release_missing_refusal missing out)
  set(text "")
  list(LENGTH missing count)
  if(count GREATER 0)
    string(CONCAT text "a release build is missing ${count} deployment value(s); give each with -D "
      "or in a CMakeUserPresets.json preset that inherits release, in a fresh build folder:\n")
    foreach(name IN LISTS missing)
      orvo_release_value_hint("${name}" hint)
      string(APPEND text "  ${name}: a release build (ORVO_RELEASE=ON) needs this value given "
        "explicitly with ${hint}\n")
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
