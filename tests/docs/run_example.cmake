# Runs one guide example under Wine after serving a newer release (0.4.2, build 4242).
#   cmake -DRUNNER=<wine-run> -DSERVE=<orvo_parent_c_serve.exe> -DEXAMPLE=<example.exe>
#         -DEXPECT=<regular expression> -P run_example.cmake
# Fails when either program fails or the example's output does not match EXPECT.
execute_process(COMMAND "${RUNNER}" "${SERVE}" newer 0.4.2 4242 RESULT_VARIABLE served)
if(NOT served EQUAL 0)
  message(FATAL_ERROR "the release could not be served (${served})")
endif()
execute_process(COMMAND "${RUNNER}" "${EXAMPLE}" RESULT_VARIABLE ran OUTPUT_VARIABLE output)
message(STATUS "${EXAMPLE} printed:\n${output}")
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "${EXAMPLE} ended with ${ran}")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "the output does not match: ${EXPECT}")
endif()
