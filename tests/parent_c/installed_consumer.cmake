# Builds the C program of consumer/ against an installed package, as a studio's cross-build would:
# installs the build tree to PREFIX, configures consumer/ on its own with the toolchain file and
# orvo_DIR (the toolchain confines package search to its root, so the package folder is named), and
# builds it in BINARY. Fails when any step fails, or when the program was not built against the
# prefix: the DLL beside it must be the installed one.
#   cmake -DBUILD=<build tree> -DPREFIX=<folder> -DSOURCE=<consumer/> -DBINARY=<folder>
#         -DTOOLCHAIN=<file> -P installed_consumer.cmake
foreach(variable BUILD PREFIX SOURCE BINARY TOOLCHAIN)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "installed_consumer: ${variable} is not given")
  endif()
endforeach()

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${PREFIX}" "${BINARY}")
step("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${PREFIX}")
step("${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-Dorvo_DIR=${PREFIX}/lib/cmake/orvo")
step("${CMAKE_COMMAND}" --build "${BINARY}")

foreach(file "${BINARY}/orvo_parent_c_client.exe" "${BINARY}/orvo_parent.dll"
    "${PREFIX}/bin/orvo_updater_helper.exe")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "installed_consumer: ${file} is missing")
  endif()
endforeach()
file(SHA256 "${BINARY}/orvo_parent.dll" beside)
file(SHA256 "${PREFIX}/bin/orvo_parent.dll" installed)
if(NOT beside STREQUAL installed)
  message(FATAL_ERROR "installed_consumer: the DLL beside the program is not the installed one")
endif()
file(READ "${BINARY}/CMakeCache.txt" cache)
if(NOT cache MATCHES "orvo_DIR:[A-Z]+=${PREFIX}/lib/cmake/orvo")
  message(FATAL_ERROR "installed_consumer: the package was not found in ${PREFIX}")
endif()
message(STATUS "orvo_parent_c_client built against ${PREFIX}")
