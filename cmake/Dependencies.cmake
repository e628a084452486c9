# Outside libraries, each as one target the project links:
#   orvo_gcrypt   libgcrypt (Ed25519 arithmetic, SHA-2), static for Windows
#   orvo_json     nlohmann/json, header-only: the publisher tool, the tests and the fuzzers (the
#                 differential reader target's oracle); the trust library itself does not use it
#   GTest::gtest  GoogleTest (with GTest::gtest_main and GTest::gmock)
# A native build finds nlohmann/json and GoogleTest as Debian installs them (their CMake packages).
# A mingw build must never see /usr/include (it would pull in Linux headers): it reads the JSON
# header from a copy in the build tree that holds only it, and builds GoogleTest from Debian's
# sources with the cross compiler.

# libgcrypt (cmake/orvoGcrypt.cmake, shared with the installed package)
include(orvoGcrypt)
if(NOT ORVO_GCRYPT_MISSING STREQUAL "")
  message(FATAL_ERROR "libgcrypt not found (${ORVO_GCRYPT_MISSING}); scripts/install-deps.sh "
    "installs it")
endif()
add_library(orvo_gcrypt INTERFACE)
target_link_libraries(orvo_gcrypt INTERFACE orvo::gcrypt)

add_library(orvo_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(ORVO_JSON_HEADERS /usr/include/nlohmann CACHE PATH "Folder holding nlohmann/json.hpp")
  if(NOT EXISTS "${ORVO_JSON_HEADERS}/json.hpp")
    message(FATAL_ERROR "nlohmann/json not found in ${ORVO_JSON_HEADERS} "
      "(scripts/install-deps.sh installs it)")
  endif()
  set(ORVO_JSON_INCLUDE "${PROJECT_BINARY_DIR}/orvo_json_include")
  file(COPY "${ORVO_JSON_HEADERS}/" DESTINATION "${ORVO_JSON_INCLUDE}/nlohmann")
  target_include_directories(orvo_json SYSTEM INTERFACE "${ORVO_JSON_INCLUDE}")
else()
  find_package(nlohmann_json 3.11 CONFIG REQUIRED)
  target_link_libraries(orvo_json INTERFACE nlohmann_json::nlohmann_json)
endif()

# GoogleTest, only when this tree's tests are built.
if(ORVO_BUILD_TESTS AND NOT TARGET GTest::gtest)
  if(CMAKE_CROSSCOMPILING)
    set(ORVO_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory("${ORVO_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest 1.12 CONFIG REQUIRED)
  endif()
endif()
