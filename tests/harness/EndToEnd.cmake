# orvo_add_end_to_end_test(<name>
#     SOURCES <files...> [LIBS <targets...>] | COMMAND <command...>
#     [HELPERS <MACRO>=<target>...] [STANDINS <targets...>] [DEFINITIONS <definitions...>]
#     [DEPENDS <targets...>] [FIXTURES <fixtures...>] [ENVIRONMENT <variables...>]
#     [LABELS <labels...>])
#
# One end-to-end test under Wine (Windows build): a GoogleTest program (SOURCES, linked with
# LIBS and the end-to-end harness) or a command (COMMAND), that runs helpers against the HTTPS
# test server and the helper's per-user state directory of the build's Wine prefix.
#  - HELPERS: test builds of the helper (or any program it starts); the program sees each one's
#    path as the string macro MACRO, and each is built first.
#  - STANDINS: stand-ins of tests/standins; each one's path is the macro named as the target in
#    upper case (orvo_standin_installer: ORVO_STANDIN_INSTALLER), and each is built first.
#  - DEFINITIONS: further compile definitions; DEPENDS: further targets built first.
#  - FIXTURES: CTest fixtures the test needs beside the server's; ENVIRONMENT: its environment.
#  - LABELS: the test's labels beside "wine" ("e2e" when none is given).
# The test needs the server (started before it, its certificates trusted in the prefix), runs
# alone with the server and the state directory (both are one per build), and ends after 300 s at
# most: a safety net against a hanging helper, no test measures time.
#
# End-to-end tests sign catalogs with the build's throwaway key (cmake/Deployment.cmake): in a
# build given its own ORVO_PUBLIC_KEY, ORVO_SIGNED_TESTS is OFF and this defines nothing.
include_guard(GLOBAL)
include("${PROJECT_SOURCE_DIR}/tests/server/TestServer.cmake")
include("${PROJECT_SOURCE_DIR}/tests/standins/Standins.cmake")
include("${PROJECT_SOURCE_DIR}/tests/seams/Seams.cmake")

set(ORVO_END_TO_END_TIMEOUT_S 300)

function(orvo_add_end_to_end_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
    "" "SOURCES;LIBS;COMMAND;HELPERS;STANDINS;DEFINITIONS;DEPENDS;FIXTURES;ENVIRONMENT;LABELS")
  if(NOT ORVO_SIGNED_TESTS)
    return()
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS e2e)
  endif()
  set(programs ${ARG_HELPERS})
  foreach(standin IN LISTS ARG_STANDINS)
    string(TOUPPER "${standin}" macro)
    list(APPEND programs "${macro}=${standin}")
  endforeach()
  if(ARG_SOURCES)
    orvo_add_test(${name} SOURCES ${ARG_SOURCES} LIBS orvo_e2e_harness ${ARG_LIBS}
      PROGRAMS ${programs})
    if(ARG_DEFINITIONS)
      target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    endif()
    if(ARG_DEPENDS)
      add_dependencies(${name} ${ARG_DEPENDS})
    endif()
  elseif(ARG_COMMAND AND NOT programs AND NOT ARG_DEFINITIONS AND NOT ARG_DEPENDS)
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  else()
    message(FATAL_ERROR "${name}: give SOURCES, or COMMAND without programs to build")
  endif()
  orvo_use_https_server(${name} FIXTURES ${ARG_FIXTURES} LOCKS orvo_helper_state)
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ORVO_END_TO_END_TIMEOUT_S} LABELS "wine;${ARG_LABELS}")
  if(ARG_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
endfunction()
