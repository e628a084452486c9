# orvo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#               [PROGRAMS <MACRO>=<target>...])
# One GoogleTest program. Natively each test case becomes its own CTest entry; under Wine the
# program is one CTest entry run through the emulator (one Wine start instead of one per case).
# Each PROGRAMS entry is a program or library the test starts or loads: the test program sees its
# path as the string macro MACRO, and the target is built before the test program.
include(GoogleTest)
function(orvo_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROGRAMS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main orvo_warnings)
  set(programs "")
  foreach(entry IN LISTS ARG_PROGRAMS)
    if(NOT entry MATCHES "^([A-Z][A-Z0-9_]*)=([A-Za-z0-9_.+-]+)$")
      message(FATAL_ERROR "${name}: PROGRAMS entry '${entry}' is not <MACRO>=<target>")
    endif()
    target_compile_definitions(${name} PRIVATE
      ${CMAKE_MATCH_1}="$<TARGET_FILE:${CMAKE_MATCH_2}>")
    list(APPEND programs ${CMAKE_MATCH_2})
  endforeach()
  if(programs)
    add_dependencies(${name} ${programs})
  endif()
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "wine;${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS "native;${ARG_LABELS}")
  endif()
endfunction()
