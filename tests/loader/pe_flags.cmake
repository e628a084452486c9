# Checks the PE header of Windows programs and DLLs for the loader's exploit mitigations the
# toolchain sets: DYNAMIC_BASE (ASLR) with a base relocation directory and relocations not
# stripped (without them the image cannot move, whatever the flag says), HIGH_ENTROPY_VA (64-bit
# ASLR) and NX_COMPAT (DEP). It also prints whether GUARD_CF (control flow guard) is set, which
# mingw-w64's GCC cannot set: informational, never a failure.
#   cmake -DOBJDUMP=<objdump> -DFILES=<file;...> -P pe_flags.cmake
# Fails naming each file and each flag it lacks.
cmake_policy(VERSION 3.25)

if(NOT OBJDUMP OR NOT FILES)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DFILES=<file;...> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

# IMAGE_DLLCHARACTERISTICS_* bits and their names.
set(required_bits 0x0020 0x0040 0x0100)
set(name_0x0020 HIGH_ENTROPY_VA)
set(name_0x0040 DYNAMIC_BASE)
set(name_0x0100 NX_COMPAT)
set(guard_cf_bit 0x4000)

set(missing "")
foreach(file IN LISTS FILES)
  execute_process(COMMAND "${OBJDUMP}" -p "${file}"
    OUTPUT_VARIABLE dump RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read the PE header of ${file}: ${error}")
  endif()
  if(NOT dump MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
    message(FATAL_ERROR "no DllCharacteristics found in ${file}")
  endif()
  set(characteristics_hex "${CMAKE_MATCH_1}")
  math(EXPR characteristics "0x${characteristics_hex}")
  get_filename_component(name "${file}" NAME)
  foreach(bit IN LISTS required_bits)
    math(EXPR set "${characteristics} & ${bit}")
    if(set EQUAL 0)
      string(APPEND missing "  ${name} lacks ${name_${bit}}\n")
    endif()
  endforeach()
  if(dump MATCHES "relocations stripped")
    string(APPEND missing "  ${name} has its relocations stripped (ASLR cannot move it)\n")
  endif()
  if(NOT dump MATCHES "Entry 5 [0-9a-fA-F]+ ([0-9a-fA-F]+) Base Relocation Directory"
     OR CMAKE_MATCH_1 MATCHES "^0+$")
    string(APPEND missing "  ${name} has no base relocation directory (ASLR cannot move it)\n")
  endif()
  math(EXPR guard "${characteristics} & ${guard_cf_bit}")
  if(guard EQUAL 0)
    message(STATUS "${name}: DllCharacteristics 0x${characteristics_hex}; GUARD_CF not set")
  endif()
endforeach()

if(NOT missing STREQUAL "")
  message(FATAL_ERROR "PE header flags missing:\n${missing}")
endif()
list(LENGTH FILES count)
message(STATUS "PE header flags: ${count} files with DYNAMIC_BASE, HIGH_ENTROPY_VA, NX_COMPAT")
