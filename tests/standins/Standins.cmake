# Stand-ins for the outside pieces of an update session that Debian cannot give: the update
# framework (WinSparkle.dll with its bridge exports), WebView2Loader.dll and a release's
# installer.exe. Test-only, Windows build only; nothing here ships.
#
#  - orvo_standin_winsparkle            <bin>/framework/WinSparkle.dll, every export the helper uses
#  - orvo_standin_winsparkle_no_bridge  <bin>/no-bridge/WinSparkle.dll, the same without
#                                       win_sparkle_orvo_bridge_version
#  - orvo_standin_webview2loader        <bin>/framework/WebView2Loader.dll, one export that calls
#                                       into dbghelp.dll; the framework stand-ins import it
#  - orvo_standin_installer             <bin>/installer/installer.exe, records its command line
#  - orvo_standin_handle_probe          <bin>/probe/handle_probe.exe, started by the framework
#                                       stand-in to try the helper's handle values
#
# orvo_standin_pins(<source> <webview target> <winsparkle target>) makes a custom command that
# writes <source>, the pins seam of a test build of the helper (helper/seams.h), from the seam
# template tests/seams/pins.cpp.in: the SHA-256 digests of the two built libraries, computed after
# they are built. orvo_add_helper links it
# with PINS <source>.
#
# Defined once, by whichever folder includes this file first (tests/session uses it too).
include_guard(GLOBAL)
if(NOT WIN32)
  return()
endif()

set(ORVO_STANDINS_DIR "${CMAKE_BINARY_DIR}/tests/standins" CACHE INTERNAL "")
set(ORVO_STANDINS_SOURCES "${CMAKE_CURRENT_LIST_DIR}" CACHE INTERNAL "")

function(orvo_standin_framework target folder)
  add_library(${target} SHARED "${ORVO_STANDINS_SOURCES}/winsparkle_standin_win.cpp"
    "${ORVO_STANDINS_SOURCES}/wininet_call_win.cpp")
  target_link_libraries(${target} PRIVATE
    orvo_update_trust_internal orvo_shared orvo_deployment orvo_warnings winhttp wininet
    orvo_standin_webview2loader)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME WinSparkle
    RUNTIME_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/${folder}"
    ARCHIVE_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/${folder}/lib")
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
endfunction()

orvo_standin_framework(orvo_standin_winsparkle framework)
orvo_standin_framework(orvo_standin_winsparkle_no_bridge no-bridge
  ORVO_STANDIN_WITHOUT_BRIDGE_VERSION)

add_library(orvo_standin_webview2loader SHARED
  "${ORVO_STANDINS_SOURCES}/webview2loader_standin_win.cpp")
target_link_libraries(orvo_standin_webview2loader PRIVATE orvo_warnings dbghelp)
set_target_properties(orvo_standin_webview2loader PROPERTIES
  PREFIX "" OUTPUT_NAME WebView2Loader
  RUNTIME_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/framework"
  ARCHIVE_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/framework/lib")

add_executable(orvo_standin_installer "${ORVO_STANDINS_SOURCES}/installer_standin_win.cpp")
target_link_libraries(orvo_standin_installer PRIVATE orvo_warnings)
target_include_directories(orvo_standin_installer PRIVATE "${PROJECT_SOURCE_DIR}/tests/support")
target_link_options(orvo_standin_installer PRIVATE -municode)
set_target_properties(orvo_standin_installer PROPERTIES
  OUTPUT_NAME installer RUNTIME_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/installer")

add_executable(orvo_standin_handle_probe "${ORVO_STANDINS_SOURCES}/handle_probe_win.cpp")
target_link_libraries(orvo_standin_handle_probe PRIVATE orvo_shared orvo_warnings)
target_link_options(orvo_standin_handle_probe PRIVATE -municode)
set_target_properties(orvo_standin_handle_probe PROPERTIES
  OUTPUT_NAME handle_probe RUNTIME_OUTPUT_DIRECTORY "${ORVO_STANDINS_DIR}/probe")

set(ORVO_STANDIN_PINS_TEMPLATE "${PROJECT_SOURCE_DIR}/tests/seams/pins.cpp.in" CACHE INTERNAL "")
function(orvo_standin_pins source webview winsparkle)
  add_custom_command(OUTPUT "${source}"
    COMMAND "${CMAKE_COMMAND}" -DWEBVIEW=$<TARGET_FILE:${webview}>
      -DWINSPARKLE=$<TARGET_FILE:${winsparkle}> "-DTEMPLATE=${ORVO_STANDIN_PINS_TEMPLATE}"
      -DOUTPUT=${source} -P "${ORVO_STANDINS_SOURCES}/pins.cmake"
    DEPENDS ${webview} ${winsparkle} "${ORVO_STANDINS_SOURCES}/pins.cmake"
      "${ORVO_STANDIN_PINS_TEMPLATE}"
    COMMENT "Pinning the stand-in libraries in ${source}")
endfunction()
