# The release preset takes no deployment value from anywhere but the studio: each row configures
# it in a fresh folder with every value given except one, which the configure must refuse, naming
# that value. The last row gives them all and must configure, so that each refusal is the missing
# value's and not the preset's, and its package must be named as a release's:
# orvo-<version>-win64, without the demo builds' "-demo". Run with:
#   cmake -DORVO_SOURCE_DIR=<tree> -DWORK=<scratch folder> -P release_preset_test.cmake
string(REPEAT "b" 64 token)
string(REPEAT "c" 64 digest)
# Every deployment value a release needs, as a studio would give it.
set(values
  "ORVO_HANDSHAKE_TOKEN=${token}"
  "ORVO_CATALOG_HOST=updates.example.com"
  "ORVO_CATALOG_PORT=443"
  "ORVO_ARTIFACT_HOST=cdn.example.com"
  "ORVO_PUBLIC_KEY=${digest}"
  "ORVO_WEBVIEW2LOADER_SHA256=${digest}"
  "ORVO_WINSPARKLE_SHA256=${digest}")

# <value left out or "none">|<why>
set(rows
  "ORVO_HANDSHAKE_TOKEN|the demo token is never a default of a release"
  "ORVO_CATALOG_HOST|no catalog host comes from the demo presets"
  "ORVO_CATALOG_PORT|no catalog port comes from the demo presets, not even 443"
  "ORVO_ARTIFACT_HOST|no artifact host by default"
  "ORVO_PUBLIC_KEY|no throwaway key in a release"
  "ORVO_WEBVIEW2LOADER_SHA256|the loader's pin"
  "ORVO_WINSPARKLE_SHA256|the framework's pin"
  "none|every value given: the preset configures")

# The version the tree declares, which the package name carries.
file(STRINGS "${ORVO_SOURCE_DIR}/CMakeLists.txt" project_line REGEX "^project\\(orvo_updater VERSION ")
string(REGEX REPLACE "^project\\(orvo_updater VERSION ([0-9.]+) .*$" "\\1" version "${project_line}")

set(failures "")
set(index 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 left_out)
  list(GET fields 1 why)
  set(arguments "")
  foreach(value IN LISTS values)
    if(NOT value MATCHES "^${left_out}=")
      list(APPEND arguments "-D${value}")
    endif()
  endforeach()
  set(binary "${WORK}/row-${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${binary}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset release -B "${binary}" ${arguments}
    WORKING_DIRECTORY "${ORVO_SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE error)
  # CMake wraps its messages; the check reads them as one line.
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(left_out STREQUAL "none")
    if(NOT result EQUAL 0)
      list(APPEND failures "${row}: refused: ${error}")
    else()
      file(STRINGS "${binary}/CPackConfig.cmake" package_name
        REGEX "^set\\(CPACK_PACKAGE_FILE_NAME ")
      if(NOT package_name STREQUAL "set(CPACK_PACKAGE_FILE_NAME \"orvo-${version}-win64\")")
        list(APPEND failures "${row}: package name: ${package_name}")
      endif()
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${row}: configured without ${left_out}")
  elseif(NOT error MATCHES "${left_out}: a release build \\(ORVO_RELEASE=ON\\) needs this value given explicitly with -D${left_out}=")
    list(APPEND failures "${row}: refused, but not for ${left_out}: ${error}")
  endif()
  message(STATUS "${row}: configure ended with ${result}")
endforeach()

if(failures)
  list(JOIN failures "\n  " listing)
  message(FATAL_ERROR "release preset:\n  ${listing}")
endif()
