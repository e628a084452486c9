# High warnings for the project's own code only (third-party targets keep theirs): targets link
# orvo_warnings. The flags are chosen per compiler. They are errors only when this tree is the
# top-level project (CMAKE_COMPILE_WARNING_AS_ERROR, set in the root CMakeLists.txt once the
# third-party targets exist), so a newer compiler's new warning never breaks a studio's build that
# merely includes the tree; `cmake --compile-no-warning-as-error` turns them off here too.
add_library(orvo_warnings INTERFACE)
if(MSVC)
  target_compile_options(orvo_warnings INTERFACE /W4 /permissive-)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(orvo_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wcast-align -Wformat=2 -Wimplicit-fallthrough
    -Wundef $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
endif()
