# The HTTPS test server as the Windows tests see it (included by tests/server and by every test
# folder that uses the server; defined once). Windows build only: the server answers WinHTTP under
# Wine.
#
# A test that uses the server calls orvo_use_https_server(<test>... [FIXTURES <fixtures...>]
# [LOCKS <resources...>]): CTest then makes the certificates, trusts the test root inside this
# build's Wine prefix, starts the server before the test and stops it after the last one, and runs
# such tests one at a time (the server's routes, certificate choice, listener state and request log
# are server-wide). FIXTURES and LOCKS are the tests' other fixtures and shared resources. Test programs link
# `orvo_test_server_client` (tests/server/server_control.h): it knows the control port, and the
# catalog host and port come from the deployment header like in the helper.
include_guard(GLOBAL)

# Plain-HTTP control port of the server; the HTTPS side listens on ORVO_CATALOG_PORT. Two builds
# that run their tests at the same time need different ports (configure one with
# -DORVO_CATALOG_PORT=... -DORVO_TEST_CONTROL_PORT=...).
math(EXPR orvo_default_control_port "${ORVO_CATALOG_PORT} + 1")
set(ORVO_TEST_CONTROL_PORT "${orvo_default_control_port}" CACHE STRING
  "Plain-HTTP control port of the HTTPS test server (127.0.0.1)")
if(NOT ORVO_TEST_CONTROL_PORT MATCHES "^[1-9][0-9]*$" OR ORVO_TEST_CONTROL_PORT GREATER 65535
   OR ORVO_TEST_CONTROL_PORT EQUAL ORVO_CATALOG_PORT)
  message(FATAL_ERROR "ORVO_TEST_CONTROL_PORT: malformed value '${ORVO_TEST_CONTROL_PORT}' "
    "(1-65535, not the catalog port)")
endif()
if(ORVO_CATALOG_PORT LESS 1024)
  message(STATUS "ORVO_CATALOG_PORT ${ORVO_CATALOG_PORT}: the HTTPS test server may need "
    "privileges to listen there; test builds usually pick a high port")
endif()

set(ORVO_TEST_SERVER_DIR "${CMAKE_BINARY_DIR}/tests/server" CACHE INTERNAL "")
set(ORVO_TEST_SERVER_PKI "${ORVO_TEST_SERVER_DIR}/pki" CACHE INTERNAL "")
# Files served under https://localhost:<catalog port>/artifacts/.
set(ORVO_TEST_ARTIFACTS_DIR "${ORVO_TEST_SERVER_DIR}/artifacts" CACHE INTERNAL "")

add_library(orvo_test_server_client STATIC "${CMAKE_CURRENT_LIST_DIR}/server_control_win.cpp")
target_include_directories(orvo_test_server_client PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_compile_definitions(orvo_test_server_client PUBLIC
  ORVO_TEST_CONTROL_PORT=${ORVO_TEST_CONTROL_PORT}
  ORVO_TEST_ARTIFACTS_DIR="${ORVO_TEST_ARTIFACTS_DIR}")
target_link_libraries(orvo_test_server_client
  PUBLIC orvo_deployment orvo_json
  PRIVATE orvo_warnings winhttp)

function(orvo_use_https_server)
  cmake_parse_arguments(ARG "" "" "FIXTURES;LOCKS" ${ARGN})
  set(fixtures orvo_https ${ARG_FIXTURES})
  set(locks orvo_https_server ${ARG_LOCKS})
  set_tests_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES
    FIXTURES_REQUIRED "${fixtures}" RESOURCE_LOCK "${locks}")
endfunction()

# orvo_add_https_server_fixture(<name> DIR <dir> PORT <port> CONTROL_PORT <port>
#                               ARTIFACTS <dir> REQUIRES <fixture>)
# One HTTPS test server (serverctl.py, the certificates of ORVO_TEST_SERVER_PKI) as a CTest
# fixture <name>: <name>_start sets it up once <fixture> is set up, <name>_stop cleans it up after
# the last test that requires <name>.
function(orvo_add_https_server_fixture name)
  cmake_parse_arguments(ARG "" "DIR;PORT;CONTROL_PORT;ARTIFACTS;REQUIRES" "" ${ARGN})
  find_program(ORVO_PYTHON3 python3 REQUIRED)
  set(serverctl "${ORVO_PYTHON3}" "${PROJECT_SOURCE_DIR}/tests/server/serverctl.py")
  add_test(NAME ${name}_start
    COMMAND ${serverctl} start --dir "${ARG_DIR}" --port ${ARG_PORT}
      --control-port ${ARG_CONTROL_PORT} --pki "${ORVO_TEST_SERVER_PKI}"
      --artifacts "${ARG_ARTIFACTS}")
  set_tests_properties(${name}_start PROPERTIES
    FIXTURES_REQUIRED ${ARG_REQUIRES} FIXTURES_SETUP ${name} LABELS "server")
  add_test(NAME ${name}_stop COMMAND ${serverctl} stop --dir "${ARG_DIR}")
  set_tests_properties(${name}_stop PROPERTIES FIXTURES_CLEANUP ${name} LABELS "server")
endfunction()
