# Checks a DLL's export and import tables, as `objdump -p` lists them:
#  - it exports exactly the functions HEADER declares with ORVO_PARENT_API, no other symbol;
#  - every DLL it imports from is in ALLOWED_IMPORTS (lower-case names without ".dll") or an
#    api-ms-win-* set, so that it loads nothing that Windows would first look for beside the game.
#
#   cmake -DOBJDUMP=<objdump> -DDLL=<file> -DHEADER=<header> -DALLOWED_IMPORTS=<a;b;...>
#         -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.25)

foreach(variable OBJDUMP DLL HEADER ALLOWED_IMPORTS)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "check_dll_tables: ${variable} is not given")
  endif()
endforeach()

file(READ "${HEADER}" header)
string(REGEX MATCHALL "ORVO_PARENT_API[^;(]*[ *](orvo_parent_[a-z_]+)\\(" declarations "${header}")
set(expected "")
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *](orvo_parent_[a-z_]+)\\($" "\\1" name "${declaration}")
  list(APPEND expected "${name}")
endforeach()
if(expected STREQUAL "")
  message(FATAL_ERROR "check_dll_tables: ${HEADER} declares no function")
endif()
list(SORT expected)

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "check_dll_tables: ${OBJDUMP} -p ${DLL} failed (${result})")
endif()

# Exports: the rows of the name pointer table, "[   3] name".
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
set(exported "")
if(at GREATER -1)
  string(SUBSTRING "${dump}" ${at} -1 table)
  string(REGEX MATCH "^[^\n]*\n(\t\\[ *[0-9]+\\] [^\n]*\n)*" table "${table}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exported "${name}")
  endforeach()
endif()
list(SORT exported)
message(STATUS "exports: ${exported}")
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "check_dll_tables: ${DLL} exports\n  ${exported}\nbut ${HEADER} declares\n"
    "  ${expected}")
endif()

# Imports.
string(REGEX MATCHALL "DLL Name: [^\n]+" rows "${dump}")
set(imported "")
set(refused "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^DLL Name: " "" name "${row}")
  string(TOLOWER "${name}" name)
  string(REGEX REPLACE "\\.dll$" "" name "${name}")
  list(APPEND imported "${name}")
  if(NOT name IN_LIST ALLOWED_IMPORTS AND NOT name MATCHES "^api-ms-win-")
    list(APPEND refused "${name}")
  endif()
endforeach()
message(STATUS "imports: ${imported}")
if(imported STREQUAL "")
  message(FATAL_ERROR "check_dll_tables: no import table found in ${DLL}")
endif()
if(NOT refused STREQUAL "")
  message(FATAL_ERROR "check_dll_tables: ${DLL} imports from libraries outside the known set: "
    "${refused}")
endif()
