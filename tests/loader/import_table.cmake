# Checks the import table of Windows programs: each may import only known DLLs, which Windows
# always takes from the system folder, never from beside the program. Every other library must be
# loaded at run time from the system folder explicitly; a name here that is not a known DLL would
# let a library planted beside the program run before its entry point.
#   cmake -DOBJDUMP=<objdump> -DPROGRAMS=<program;...> [-DALLOWED=<name;...>] -P import_table.cmake
# Fails naming each program and each DLL outside the list. ALLOWED (lower-case names without
# ".dll") narrows the list for programs that must import even fewer libraries; each name given
# must be a known DLL of the full list.
cmake_policy(VERSION 3.25)

set(allowed kernel32 advapi32 user32 gdi32 ole32 oleaut32 shell32 shlwapi ws2_32 msvcrt rpcrt4
  sechost combase ntdll)
set(reason "which is not a known DLL")
if(ALLOWED)
  foreach(name IN LISTS ALLOWED)
    if(NOT name IN_LIST allowed)
      message(FATAL_ERROR "ALLOWED names ${name}, which is not a known DLL")
    endif()
  endforeach()
  set(allowed ${ALLOWED})
  set(reason "which is not among the allowed imports (${ALLOWED})")
endif()
# The API sets are resolved by the loader itself, never searched for as files.
set(allowed_pattern "^api-ms-win-")

if(NOT OBJDUMP OR NOT PROGRAMS)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DPROGRAMS=<program;...> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

set(offending "")
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${OBJDUMP}" -p "${program}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read the import table of ${program}: ${error}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" entries "${dump}")
  if(NOT entries)
    message(FATAL_ERROR "no import table found in ${program}")
  endif()
  set(names "")
  foreach(entry IN LISTS entries)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(STRIP "${dll}" dll)
    list(APPEND names "${dll}")
    string(TOLOWER "${dll}" name)
    string(REGEX REPLACE "\\.dll$" "" base "${name}")
    if(NOT base IN_LIST allowed AND NOT base MATCHES "${allowed_pattern}")
      string(APPEND offending "  ${program} imports ${dll}, ${reason}\n")
    endif()
  endforeach()
  list(JOIN names ", " names)
  message(STATUS "${program} imports ${names}")
endforeach()
if(offending)
  message(FATAL_ERROR "import tables name libraries that Windows would search for beside the "
    "program:\n${offending}")
endif()
