# Outside libraries, each as one target the project links:
#   orvo_gcrypt   libgcrypt (Ed25519 arithmetic, SHA-2), static for Windows
#   orvo_json     nlohmann/json, header-only; the strict document reader uses its SAX interface
#   GTest::gtest  GoogleTest from Debian's sources, built for whichever target is configured

# libgcrypt (cmake/orvoGcrypt.cmake, shared with the installed package)
include(orvoGcrypt)
if(NOT ORVO_GCRYPT_MISSING STREQUAL "")
  message(FATAL_ERROR "libgcrypt not found (${ORVO_GCRYPT_MISSING}); scripts/install-deps.sh "
    "installs it")
endif()
add_library(orvo_gcrypt INTERFACE)
target_link_libraries(orvo_gcrypt INTERFACE orvo::gcrypt)

# nlohmann/json lives in /usr/include/nlohmann. A mingw build must never see /usr/include (it would
# pull in Linux headers), so a cross-build points an include directory at a copy in the build tree
# that holds only it; a native build uses the folder where it is.
set(ORVO_JSON_HEADERS /usr/include/nlohmann CACHE PATH "Folder holding nlohmann/json.hpp")
if(NOT EXISTS "${ORVO_JSON_HEADERS}/json.hpp")
  message(FATAL_ERROR "nlohmann/json not found in ${ORVO_JSON_HEADERS} (scripts/install-deps.sh installs it)")
endif()
if(CMAKE_CROSSCOMPILING)
  set(ORVO_JSON_INCLUDE "${PROJECT_BINARY_DIR}/orvo_json_include")
  file(COPY "${ORVO_JSON_HEADERS}/" DESTINATION "${ORVO_JSON_INCLUDE}/nlohmann")
else()
  get_filename_component(ORVO_JSON_INCLUDE "${ORVO_JSON_HEADERS}" DIRECTORY)
endif()
add_library(orvo_json INTERFACE)
target_include_directories(orvo_json SYSTEM INTERFACE "${ORVO_JSON_INCLUDE}")

# GoogleTest, only when this tree's tests are built.
if(ORVO_BUILD_TESTS AND NOT TARGET GTest::gtest)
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
endif()
