# The fuzzing build: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer, clang only.
# Included by the top-level CMakeLists.txt, before any target is defined, when ORVO_BUILD_FUZZERS
# is on. Every target of the tree is then compiled with coverage instrumentation and both
# sanitizers (undefined behaviour stops the process, so libFuzzer reports it as a crash); only the
# fuzz targets themselves link libFuzzer's driver (fuzz/CMakeLists.txt).
#
#   cmake --preset fuzz && cmake --build --preset fuzz
# (build/fuzz: clang, RelWithDebInfo, no tests). scripts/fuzz.sh does this and runs the targets.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVO_BUILD_FUZZERS needs clang (the preset \"fuzz\"): libFuzzer is part of "
    "clang's runtime; this build uses ${CMAKE_CXX_COMPILER_ID}")
endif()
if(WIN32)
  message(FATAL_ERROR "ORVO_BUILD_FUZZERS is for the native build only")
endif()

set(ORVO_SANITIZERS "address,undefined")
add_compile_options(-fsanitize=fuzzer-no-link,${ORVO_SANITIZERS} -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=${ORVO_SANITIZERS})
