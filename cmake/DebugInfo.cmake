# What the tree ships carries no debug information: after each link, the debug sections (most of
# them from the statically linked libgcrypt, libgpg-error and C++ runtime archives, about two
# thirds of the helper's file) move into a file beside the program, which stays in the build tree
# for crash analysis and is never installed or packaged.
#   orvo_split_debug_info(<target>...)
# For each target's file <file>: <file>.debug receives the debug sections and the symbols
# (objcopy --only-keep-debug), then <file> loses them (--strip-debug --strip-unneeded) and names
# the debug file with its checksum (--add-gnu-debuglink), which gdb and other debuggers follow.
# The install rules and CPack copy <file> as the build left it. A failure of either step fails the
# build: a program with debug sections is never left where one without was expected.
function(orvo_split_debug_info)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "orvo_split_debug_info: no objcopy for this toolchain (CMAKE_OBJCOPY)")
  endif()
  foreach(target IN LISTS ARGN)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE:${target}>"
        "$<TARGET_FILE:${target}>.debug"
      COMMAND "${CMAKE_OBJCOPY}" --strip-debug --strip-unneeded
        "--add-gnu-debuglink=$<TARGET_FILE:${target}>.debug" "$<TARGET_FILE:${target}>"
      WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>"
      COMMENT "Moving the debug information of ${target} beside it"
      VERBATIM)
  endforeach()
endfunction()
