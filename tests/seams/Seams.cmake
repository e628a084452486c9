# Seam units of test builds of the helper (helper/seams.h), generated into the build tree with
# the value a suite chooses; orvo_add_helper links them in place of the shipped units.
#
#  - orvo_clock_step_seam(<output .cpp> <seconds>): a clock whose every reading lies <seconds>
#    after the one before it (on top of the real clock), so that a case can let an offer expire
#    between two chosen readings without waiting.
#  - orvo_session_deadline_seam(<output .cpp> <milliseconds>): a session that ends after that
#    long instead of 30 minutes, so that a silent framework ends in seconds.
# The pins of the stand-in libraries come from tests/standins/pins.cmake.
include_guard(GLOBAL)

function(orvo_clock_step_seam output seconds)
  set(ORVO_SEAM_CLOCK_STEP_S "${seconds}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clock_step.cpp.in" "${output}" @ONLY)
endfunction()

function(orvo_session_deadline_seam output milliseconds)
  set(ORVO_SEAM_SESSION_DEADLINE_MS "${milliseconds}")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/session_deadline.cpp.in" "${output}" @ONLY)
endfunction()
