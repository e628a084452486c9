# Seam units of test builds of the helper (helper/seams.h), generated into the build tree with
# the value a suite chooses; orvo_add_helper links them in place of the shipped units.
#
#  - orvo_clock_step_seam(<output .cpp> <seconds>): a clock whose every reading lies <seconds>
#    after the one before it (on top of the real clock), so that a case can let an offer expire
#    between two chosen readings without waiting.
#  - orvo_session_deadline_seam(<output .cpp> <milliseconds>): a session that ends after that
#    long instead of 30 minutes, so that a silent framework ends in seconds.
#  - orvo_catalog_budget_seam(<output .cpp> <milliseconds>): a round over the catalog servers
#    within that budget instead of 20 seconds, so that a slow server's share ends in seconds.
#  - mitigations_refused.cpp, mitigations_missing.cpp, mitigations_recording.cpp (as they are,
#    MITIGATIONS): a SetProcessMitigationPolicy that refuses every policy, none at all, and one
#    that grants each and records it in the file ORVO_SEAM_MITIGATIONS_RECORD names.
#  - pins.cpp.in: the digests of the stand-in libraries, filled in at build time once they are
#    built (orvo_standin_pins, tests/standins/Standins.cmake).
# Every generated unit comes from a template here (<name>.cpp.in, configure_file); no C++ is
# written inside CMake code.
include_guard(GLOBAL)

function(orvo_clock_step_seam output seconds)
  set(ORVO_SEAM_CLOCK_STEP_S "${seconds}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clock_step.cpp.in" "${output}" @ONLY)
endfunction()

function(orvo_session_deadline_seam output milliseconds)
  set(ORVO_SEAM_SESSION_DEADLINE_MS "${milliseconds}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/session_deadline.cpp.in" "${output}" @ONLY)
endfunction()

function(orvo_catalog_budget_seam output milliseconds)
  set(ORVO_SEAM_CATALOG_BUDGET_MS "${milliseconds}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/catalog_budget.cpp.in" "${output}" @ONLY)
endfunction()
