# System libraries that a statically linked library refers to but that no path of the program
# calls, bound on first call instead of at start-up: the program's import table does not name
# them, so Windows neither loads nor initializes them before the entry point, and a run that never
# calls them never loads them at all.
#   orvo_delay_load(<target> <definition file>...)
# Each definition file (LIBRARY <name>.dll, EXPORTS, one function a line) lists the functions of
# one library that the program may call. The build makes a delay-load import library of it with
# the toolchain's dlltool and has the linker take every listed function from it (-u __imp_<name>),
# whatever the order of the archives on the link line; the toolchain's delay-load helper then
# loads the library on the first call. Only known DLLs may be named (Windows takes them from the
# system folder, whatever the search order): any other name fails the configure. A function that
# the program uses but no file lists is still imported as before, which the import-table tests
# report.
set(ORVO_DELAY_LOAD_KNOWN_DLLS user32 ws2_32)

function(orvo_delay_load target)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "orvo_delay_load: no dlltool for this toolchain (CMAKE_DLLTOOL)")
  endif()
  foreach(definition IN LISTS ARGN)
    file(STRINGS "${definition}" lines REGEX "^[^;]")
    list(POP_FRONT lines library exports)
    if(NOT library MATCHES "^LIBRARY ([a-z0-9_]+)\\.dll$" OR NOT exports STREQUAL "EXPORTS")
      message(FATAL_ERROR "${definition}: expected LIBRARY <name>.dll, then EXPORTS")
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(NOT name IN_LIST ORVO_DELAY_LOAD_KNOWN_DLLS)
      message(FATAL_ERROR "${definition}: ${name}.dll is not a known DLL this build delay-loads")
    endif()
    set(archive "${PROJECT_BINARY_DIR}/delay_load/lib${name}_delay.a")
    if(NOT TARGET orvo_delay_load_${name})
      add_custom_command(OUTPUT "${archive}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${PROJECT_BINARY_DIR}/delay_load"
        COMMAND "${CMAKE_DLLTOOL}" --input-def "${definition}" --dllname "${name}.dll"
          --output-delaylib "${archive}"
        DEPENDS "${definition}"
        COMMENT "Making the delay-load import library of ${name}.dll"
        VERBATIM)
      add_custom_target(orvo_delay_load_${name} DEPENDS "${archive}")
    endif()
    add_dependencies(${target} orvo_delay_load_${name})
    target_link_libraries(${target} PRIVATE "${archive}")
    foreach(function IN LISTS lines)
      string(STRIP "${function}" function)
      target_link_options(${target} PRIVATE "LINKER:-u,__imp_${function}")
    endforeach()
  endforeach()
  target_link_libraries(${target} PRIVATE delayimp)
endfunction()
