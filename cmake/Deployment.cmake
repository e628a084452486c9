# Deployment values: what a build bakes into the helper (and the parent) instead of reading any
# file, environment variable or registry value at run time. Each value is a cache variable,
# checked here at configure time (a malformed value stops the configure and names the variable),
# and all of them land in ONE generated header, <build>/generated/orvo_deployment.h, made from
# cmake/orvo_deployment.h.in and exposed through the INTERFACE target `orvo_deployment`.
#
# The values (outside tooling sets them with -D<name>=<value>):
#   ORVO_HANDSHAKE_TOKEN        64 lower-case hex; the token the parent writes into the block.
#                               Default: the documented demo token below (never for a release).
#   ORVO_CATALOG_HOST           host name of the catalog server (default "localhost")
#   ORVO_CATALOG_PORT           its TCP port (default 443; test builds pick a high port)
#   ORVO_CATALOG_HOSTS          instead of ORVO_CATALOG_HOST (never both): the catalog servers in
#                               the order the helper asks them, 1 to 4 entries "host" or
#                               "host:port" (";"-separated; without a port ORVO_CATALOG_PORT), the
#                               first the primary, the others its mirrors; no server twice (host
#                               names compared in any case). Every one serves ORVO_CATALOG_PATH.
#                               Default: empty (ORVO_CATALOG_HOST alone).
#   ORVO_ARTIFACT_HOST          host of the artifact downloads; the policy's artifact_prefix is
#                               "https://<host>/" (default "localhost")
#   ORVO_PUBLIC_KEY             64 lower-case hex: the 32 bytes of the catalog-signing Ed25519
#                               public key. Empty (default): this build makes its own throwaway
#                               key pair (see below) and uses its public key.
#   ORVO_RETIRED_KEY_IDS        a list (";"-separated) of at most 16 key ids of earlier signing
#                               keys, each 64 lower-case hex (`orvo-catalog keygen` prints a
#                               key's id), none the id of this build's own key. A trust state
#                               written under one of them gives way to a fresh one on the first
#                               catalog this build accepts (docs/key-rotation.md). Default: empty.
#   ORVO_CATALOG_PATH           the catalog's HTTP path on every catalog server (cmake/
#                               DeploymentRules.cmake has its rules). Empty (default): the path
#                               made from the lane words below. Optional in release builds too.
#   ORVO_WEBVIEW2LOADER_SHA256  64 lower-case hex: the pinned SHA-256 of WebView2Loader.dll.
#   ORVO_WINSPARKLE_SHA256      64 lower-case hex: the pinned SHA-256 of WinSparkle.dll.
#                               Empty (default) means "not pinned yet": no file has an empty
#                               digest, so the helper refuses every library with the pin failure
#                               ("webview_pin" / "framework_pin") and never runs the framework.
#   ORVO_RELEASE                OFF (default). ON refuses to configure unless every value above is
#                               given explicitly (-D or a preset) and none is a demo value (the demo
#                               token, a throwaway key, an empty pin), a local, private-network or
#                               IP-literal host, or a catalog port other than 443
#                               (cmake/ReleaseChecks.cmake). Use a
#                               fresh build directory: a value cached by an earlier non-release
#                               configure counts as given.
#
# The running release (current_version, current_build) comes from project(VERSION ...) in the root
# CMakeLists.txt: the version is MAJOR.MINOR.PATCH and the build number is the PATCH component.
#
# Throwaway signing key (demo and test builds without ORVO_PUBLIC_KEY): generated once with
# openssl into <build>/deployment/ (a 0700 folder; the secret file is 0600) and reused by later
# configures of the same build. It never leaves the build tree. Files there:
#   catalog-signing.key  the secret seed in the publisher tool's format (64 hex digits and a line
#                        feed), readable by `orvo-catalog sign --secret ...` (throwaway key only)
#   policy.json          the built-in policy document, for `orvo-catalog release|sign|verify
#                        --policy ...`: written by every configure, release builds included, and
#                        installed as share/orvo/policy.json (public values only)
# ORVO_SIGNING_KEY_FILE (internal cache value) names the secret file, empty when the build uses a
# given ORVO_PUBLIC_KEY (then nothing in the build can sign catalogs for it).

option(ORVO_RELEASE "Refuse to configure unless every deployment value is given explicitly" OFF)
include(ReleaseChecks)

# The demo handshake token: SHA-256 of the text "Varnoki Orvo demo handshake token". Public, so it
# protects nothing; a release build must choose its own.
set(ORVO_DEMO_HANDSHAKE_TOKEN "1cdd0044ee5b798222dae204da424d73a6d1c1be99e73e1be472da59a295c5c2")

# The helper's lane and platform: fixed by the product (cmake/Product.cmake), not deployment
# settings. The default catalog path repeats the same four words below the feed's root.
set(ORVO_POLICY_ENVIRONMENT "${ORVO_PRODUCT_ENVIRONMENT}")
set(ORVO_POLICY_CHANNEL "${ORVO_PRODUCT_CHANNEL}")
set(ORVO_POLICY_PLATFORM "${ORVO_PRODUCT_PLATFORM}")
set(ORVO_POLICY_ARCHITECTURE "${ORVO_PRODUCT_ARCHITECTURE}")
set(ORVO_CATALOG_FEED_ROOT "/functions/v1/orvo-desktop-feed")
string(JOIN "/" ORVO_DEFAULT_CATALOG_PATH "${ORVO_CATALOG_FEED_ROOT}" "${ORVO_POLICY_ENVIRONMENT}"
  "${ORVO_POLICY_CHANNEL}" "${ORVO_POLICY_PLATFORM}" "${ORVO_POLICY_ARCHITECTURE}" "catalog.json")

include("${CMAKE_CURRENT_LIST_DIR}/DeploymentRules.cmake")

# orvo_deployment_value(<name> <default> <regex> <description>)
# Declares the cache variable <name> and stops the configure unless its whole value matches
# <regex>. In a release build the value must already be in the cache (given with -D or a preset);
# the default is then never used.
function(orvo_deployment_value name default regex description)
  if(ORVO_RELEASE AND NOT DEFINED CACHE{${name}})
    message(FATAL_ERROR "${name}: a release build (ORVO_RELEASE=ON) needs this value given "
      "explicitly with -D${name}=... (${description})")
  endif()
  set(${name} "${default}" CACHE STRING "${description}")
  if(NOT "${${name}}" MATCHES "^(${regex})$")
    message(FATAL_ERROR "${name}: malformed value '${${name}}' (${description})")
  endif()
endfunction()

# orvo_deployment_hex(<name> <default> <description> [EMPTY_ALLOWED])
# A value of exactly 64 lower-case hexadecimal characters (or empty, when allowed).
function(orvo_deployment_hex name default description)
  set(optional "${ARGN}")
  orvo_deployment_value(${name} "${default}" "[0-9a-f]*" "${description}")
  string(LENGTH "${${name}}" length)
  if(NOT length EQUAL 64 AND NOT (length EQUAL 0 AND optional STREQUAL "EMPTY_ALLOWED"))
    message(FATAL_ERROR "${name}: malformed value '${${name}}' (${description})")
  endif()
endfunction()

# orvo_deployment_host(<name> <default> <description>)
# A host name of dot-separated labels (letters, digits, inner hyphens, at most 63 characters each,
# 253 in all).
function(orvo_deployment_host name default description)
  orvo_deployment_value(${name} "${default}" "${ORVO_HOST_NAME_PATTERN}" "${description}")
  orvo_check_host_name("${${name}}" problem)
  if(NOT problem STREQUAL "")
    message(FATAL_ERROR "${name}: malformed value '${${name}}' "
      "(labels of at most 63 characters, at most 253 in all)")
  endif()
endfunction()

# orvo_hex_to_json_bytes(<hex> <out variable>): the bytes as a compact JSON array of decimals.
function(orvo_hex_to_json_bytes hex out)
  string(LENGTH "${hex}" digits)
  set(result "")
  set(position 0)
  while(position LESS digits)
    string(SUBSTRING "${hex}" ${position} 2 pair)
    math(EXPR byte "0x${pair}")
    if(position GREATER 0)
      string(APPEND result ",")
    endif()
    string(APPEND result "${byte}")
    math(EXPR position "${position} + 2")
  endwhile()
  set(${out} "[${result}]" PARENT_SCOPE)
endfunction()

# orvo_der_tail(<file> <DER prefix hex> <out variable>): the 32 bytes (64 hex digits) after the
# fixed DER prefix of an Ed25519 key file; stops the configure when the file has another form.
function(orvo_der_tail file prefix out)
  file(READ "${file}" der HEX)
  string(LENGTH "${prefix}" prefix_length)
  math(EXPR expected "${prefix_length} + 64")
  string(LENGTH "${der}" length)
  if(NOT length EQUAL expected)
    message(FATAL_ERROR "throwaway signing key: unexpected form of ${file}")
  endif()
  string(SUBSTRING "${der}" 0 ${prefix_length} head)
  if(NOT head STREQUAL prefix)
    message(FATAL_ERROR "throwaway signing key: unexpected form of ${file}")
  endif()
  string(SUBSTRING "${der}" ${prefix_length} 64 tail)
  set(${out} "${tail}" PARENT_SCOPE)
endfunction()

# --- The values ----------------------------------------------------------------------------------

# A release build names every missing value at once, each with how to make it, rather than one per
# configure.
if(ORVO_RELEASE)
  set(orvo_missing "")
  foreach(name IN LISTS ORVO_RELEASE_REQUIRED_VALUES)
    if(name STREQUAL "ORVO_CATALOG_HOST" AND NOT "${ORVO_CATALOG_HOSTS}" STREQUAL "")
      # The list of catalog servers stands in for the one host (never both: checked below).
      continue()
    endif()
    if(NOT DEFINED CACHE{${name}})
      list(APPEND orvo_missing "${name}")
    endif()
  endforeach()
  orvo_release_missing_refusal("${orvo_missing}" orvo_refusal)
  if(NOT orvo_refusal STREQUAL "")
    message(FATAL_ERROR "${orvo_refusal}")
  endif()
endif()

orvo_deployment_hex(ORVO_HANDSHAKE_TOKEN "${ORVO_DEMO_HANDSHAKE_TOKEN}"
  "handshake token shared with the parent: 64 lower-case hexadecimal characters")

# The catalog servers: ORVO_CATALOG_HOST (one server, as always), or the ordered list
# ORVO_CATALOG_HOSTS (mirrors after the primary), never both. Without ORVO_CATALOG_HOSTS the host
# is declared, defaulted and required exactly as before the list existed.
set(ORVO_CATALOG_HOSTS "" CACHE STRING
  "catalog servers in the order the helper asks them, ;-separated host or host:port (1 to 4, the \
first the primary); empty: ORVO_CATALOG_HOST alone")
if(ORVO_CATALOG_HOSTS STREQUAL "")
  orvo_deployment_host(ORVO_CATALOG_HOST "localhost"
    "host name of the catalog server; or the list ORVO_CATALOG_HOSTS")
  set(orvo_given_catalog_host "${ORVO_CATALOG_HOST}")
elseif(DEFINED CACHE{ORVO_CATALOG_HOST})
  set(orvo_given_catalog_host "${ORVO_CATALOG_HOST}")
else()
  set(orvo_given_catalog_host "")
endif()

# Catalog port: a decimal number from 1 to 65535 without sign or leading zero. Production uses 443;
# test builds set a high port their own HTTPS test server can listen on. Entries of
# ORVO_CATALOG_HOSTS without a port of their own use it.
orvo_deployment_value(ORVO_CATALOG_PORT "${ORVO_RELEASE_CATALOG_PORT}" "${ORVO_PORT_PATTERN}"
  "TCP port of the catalog server (1-65535)")
if(ORVO_CATALOG_PORT GREATER 65535)
  message(FATAL_ERROR "ORVO_CATALOG_PORT: malformed value '${ORVO_CATALOG_PORT}' (1-65535)")
endif()

# The servers as "host:port" in order (the release rules on hosts and ports apply to each).
orvo_catalog_servers("${orvo_given_catalog_host}" "${ORVO_CATALOG_HOSTS}" "${ORVO_CATALOG_PORT}"
  "${ORVO_RELEASE}" orvo_problem ORVO_DEPLOYMENT_CATALOG_SERVERS)
if(NOT orvo_problem STREQUAL "")
  message(FATAL_ERROR "${orvo_problem}")
endif()

orvo_deployment_host(ORVO_ARTIFACT_HOST "localhost"
  "host name of the artifact downloads (artifact_prefix https://<host>/)")

# A release talks to its own servers, by name, on the HTTPS port.
if(ORVO_RELEASE)
  foreach(name ORVO_ARTIFACT_HOST)
    orvo_release_host_problem("${${name}}" problem)
    if(NOT problem STREQUAL "")
      message(FATAL_ERROR "${name}: a release build refuses '${${name}}': ${problem}")
    endif()
  endforeach()
  orvo_release_port_problem("${ORVO_CATALOG_PORT}" problem)
  if(NOT problem STREQUAL "")
    message(FATAL_ERROR "ORVO_CATALOG_PORT: a release build refuses ${problem}")
  endif()
endif()

orvo_deployment_hex(ORVO_PUBLIC_KEY ""
  "catalog-signing Ed25519 public key, 64 lower-case hex; empty: a throwaway key of this build"
  EMPTY_ALLOWED)
orvo_deployment_hex(ORVO_WEBVIEW2LOADER_SHA256 ""
  "pinned SHA-256 of WebView2Loader.dll, 64 lower-case hex; empty: not pinned yet (refused)"
  EMPTY_ALLOWED)
orvo_deployment_hex(ORVO_WINSPARKLE_SHA256 ""
  "pinned SHA-256 of WinSparkle.dll, 64 lower-case hex; empty: not pinned yet (refused)"
  EMPTY_ALLOWED)

set(ORVO_CATALOG_PATH "" CACHE STRING
  "HTTP path of the catalog; empty: ${ORVO_DEFAULT_CATALOG_PATH}")
set(ORVO_DEPLOYMENT_CATALOG_PATH "${ORVO_CATALOG_PATH}")
if(ORVO_DEPLOYMENT_CATALOG_PATH STREQUAL "")
  set(ORVO_DEPLOYMENT_CATALOG_PATH "${ORVO_DEFAULT_CATALOG_PATH}")
endif()
orvo_check_catalog_path("${ORVO_DEPLOYMENT_CATALOG_PATH}" orvo_problem)
if(NOT orvo_problem STREQUAL "")
  message(FATAL_ERROR "ORVO_CATALOG_PATH: '${ORVO_DEPLOYMENT_CATALOG_PATH}' ${orvo_problem}")
endif()

set(ORVO_RETIRED_KEY_IDS "" CACHE STRING
  "key ids of retired catalog-signing keys (64 lower-case hex each, ;-separated); empty: none")

if(ORVO_RELEASE)
  if(ORVO_HANDSHAKE_TOKEN STREQUAL ORVO_DEMO_HANDSHAKE_TOKEN)
    message(FATAL_ERROR "ORVO_HANDSHAKE_TOKEN: a release build must not use the demo token")
  endif()
  foreach(name ORVO_PUBLIC_KEY ORVO_WEBVIEW2LOADER_SHA256 ORVO_WINSPARKLE_SHA256)
    if("${${name}}" STREQUAL "")
      message(FATAL_ERROR "${name}: a release build needs this value (empty is for demo and test "
        "builds only)")
    endif()
  endforeach()
endif()

# --- The catalog-signing key ---------------------------------------------------------------------

# orvo_make_signing_key(<folder> <public key out>)
# A throwaway Ed25519 key pair in <folder> (made 0700), generated with openssl unless the folder
# already holds one: "catalog-signing.key" (the secret seed in the publisher tool's format, 0600)
# and "catalog-signing.pub" (the public key, 64 lower-case hex). Leaves the public key's hex in
# <public key out>. Stops the configure when openssl is missing or a file has another form.
function(orvo_make_signing_key folder out)
  set(secret_file "${folder}/catalog-signing.key")
  set(public_file "${folder}/catalog-signing.pub")
  if(NOT EXISTS "${secret_file}" OR NOT EXISTS "${public_file}")
    find_program(ORVO_OPENSSL openssl)
    if(NOT ORVO_OPENSSL)
      message(FATAL_ERROR "openssl (scripts/install-deps.sh) is missing to make the throwaway "
        "signing key in ${folder}")
    endif()
    file(REMOVE_RECURSE "${folder}")
    file(MAKE_DIRECTORY "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    # openssl writes the private key file owner-only; it is removed once converted.
    set(der "${folder}/secret.der")
    execute_process(
      COMMAND "${ORVO_OPENSSL}" genpkey -algorithm ed25519 -outform DER -out "${der}"
      RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "throwaway signing key: openssl genpkey failed: ${error}")
    endif()
    execute_process(
      COMMAND "${ORVO_OPENSSL}" pkey -inform DER -in "${der}" -pubout -outform DER
        -out "${folder}/public.der"
      RESULT_VARIABLE result ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "throwaway signing key: openssl pkey failed: ${error}")
    endif()
    # PKCS #8 of an Ed25519 key: this prefix, then the 32-byte seed; SubjectPublicKeyInfo: this
    # prefix, then the 32-byte public key.
    orvo_der_tail("${der}" "302e020100300506032b657004220420" seed)
    orvo_der_tail("${folder}/public.der" "302a300506032b6570032100" public)
    file(REMOVE "${der}" "${folder}/public.der")
    file(WRITE "${secret_file}" "${seed}\n")
    file(CHMOD "${secret_file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)
    unset(seed)
    file(WRITE "${public_file}" "${public}\n")
    message(STATUS "Deployment: made a throwaway catalog-signing key in ${folder}")
  endif()
  file(STRINGS "${public_file}" public LIMIT_COUNT 1)
  if(NOT public MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "throwaway signing key: ${public_file} is damaged; delete ${folder} to "
      "make a new key")
  endif()
  set(${out} "${public}" PARENT_SCOPE)
endfunction()

# orvo_policy_document(<out> <public key hex> <retired key ids> <scratch directory>)
# The policy document a build with this key and these retired key ids (a list, possibly empty)
# carries: compact JSON, keys in this order, no white space; the lane, the running release and
# the artifact prefix are this build's. Stops the configure when the retired ids break their rules
# (orvo_check_retired_key_ids), the key's own id included.
function(orvo_policy_document out key_hex retired scratch)
  orvo_hex_to_json_bytes("${key_hex}" key_json)
  # The retired ids, checked against the key's own id (worked out only when there are any).
  set(retired_member "")
  if(NOT "${retired}" STREQUAL "")
    orvo_key_id("${key_hex}" "${scratch}" own_id)
    orvo_check_retired_key_ids("${retired}" "${own_id}" problem)
    if(NOT problem STREQUAL "")
      message(FATAL_ERROR "ORVO_RETIRED_KEY_IDS: ${problem}")
    endif()
    list(JOIN retired "\",\"" retired_json)
    set(retired_member ",\"retired_key_ids\":[\"${retired_json}\"]")
  endif()
  string(CONCAT document
    "{\"environment\":\"${ORVO_POLICY_ENVIRONMENT}\""
    ",\"channel\":\"${ORVO_POLICY_CHANNEL}\""
    ",\"platform\":\"${ORVO_POLICY_PLATFORM}\""
    ",\"architecture\":\"${ORVO_POLICY_ARCHITECTURE}\""
    ",\"current_version\":\"${ORVO_DEPLOYMENT_VERSION}\""
    ",\"current_build\":\"${ORVO_DEPLOYMENT_BUILD}\""
    ",\"artifact_prefix\":\"${ORVO_DEPLOYMENT_ARTIFACT_PREFIX}\""
    ",\"public_key\":${key_json}"
    "${retired_member}}")
  set(${out} "${document}" PARENT_SCOPE)
endfunction()

# orvo_deployment_header(<output file>)
# Writes the deployment header from cmake/orvo_deployment.h.in with the values of the caller's
# scope (this build's, or those a test build of the helper changes in its own function scope).
function(orvo_deployment_header output)
  configure_file("${ORVO_DEPLOYMENT_HEADER_TEMPLATE}" "${output}" @ONLY)
endfunction()
set(ORVO_DEPLOYMENT_HEADER_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/orvo_deployment.h.in")

# --- The catalog-signing key ---------------------------------------------------------------------

set(ORVO_DEPLOYMENT_PRIVATE_DIR "${CMAKE_BINARY_DIR}/deployment")
if(ORVO_PUBLIC_KEY STREQUAL "")
  orvo_make_signing_key("${ORVO_DEPLOYMENT_PRIVATE_DIR}" ORVO_DEPLOYMENT_PUBLIC_KEY)
  set(ORVO_SIGNING_KEY_FILE "${ORVO_DEPLOYMENT_PRIVATE_DIR}/catalog-signing.key" CACHE INTERNAL
    "secret seed of this build's throwaway catalog-signing key (publisher tool format)")
else()
  set(ORVO_DEPLOYMENT_PUBLIC_KEY "${ORVO_PUBLIC_KEY}")
  set(ORVO_SIGNING_KEY_FILE "" CACHE INTERNAL "no signing key in this build")
endif()

# --- The generated header ------------------------------------------------------------------------

set(ORVO_DEPLOYMENT_VERSION
  "${orvo_updater_VERSION_MAJOR}.${orvo_updater_VERSION_MINOR}.${orvo_updater_VERSION_PATCH}")
set(ORVO_DEPLOYMENT_BUILD "${orvo_updater_VERSION_PATCH}")
set(ORVO_DEPLOYMENT_ARTIFACT_PREFIX "https://${ORVO_ARTIFACT_HOST}/")
orvo_catalog_servers_initializer("${ORVO_DEPLOYMENT_CATALOG_SERVERS}"
  ORVO_DEPLOYMENT_CATALOG_SERVER_TABLE)
list(GET ORVO_DEPLOYMENT_CATALOG_SERVERS 0 orvo_primary)
string(REGEX REPLACE ":[0-9]+$" "" ORVO_DEPLOYMENT_CATALOG_HOST "${orvo_primary}")
string(REGEX REPLACE "^.*:" "" ORVO_DEPLOYMENT_CATALOG_PORT "${orvo_primary}")
orvo_policy_document(ORVO_DEPLOYMENT_POLICY "${ORVO_DEPLOYMENT_PUBLIC_KEY}"
  "${ORVO_RETIRED_KEY_IDS}" "${CMAKE_BINARY_DIR}/deployment-scratch")

# Every build, a release's too, writes the policy its helper carries, for the publisher's
# `orvo-catalog release|sign|verify --policy`; the package carries it (cmake/Install.cmake). It
# holds public values only (lane, running release, artifact prefix, public key, retired key ids).
set(ORVO_DEPLOYMENT_POLICY_FILE "${ORVO_DEPLOYMENT_PRIVATE_DIR}/policy.json")
file(MAKE_DIRECTORY "${ORVO_DEPLOYMENT_PRIVATE_DIR}")
file(WRITE "${ORVO_DEPLOYMENT_POLICY_FILE}" "${ORVO_DEPLOYMENT_POLICY}")

set(ORVO_DEPLOYMENT_DIR "${CMAKE_BINARY_DIR}/generated")
orvo_deployment_header("${ORVO_DEPLOYMENT_DIR}/orvo_deployment.h")

add_library(orvo_deployment INTERFACE)
target_include_directories(orvo_deployment INTERFACE "${ORVO_DEPLOYMENT_DIR}")
