# Outside libraries, each as one target the project links:
#   orvo_gcrypt   libgcrypt (Ed25519 arithmetic, SHA-2), static for Windows
#   orvo_json     nlohmann/json, header-only; the strict document reader uses its SAX interface
#   GTest::gtest  GoogleTest from Debian's sources, built for whichever target is configured

# libgcrypt
add_library(orvo_gcrypt INTERFACE)
if(WIN32)
  # Static archive from libgcrypt-mingw-w64-dev; libgpg-error needs Winsock.
  target_link_libraries(orvo_gcrypt INTERFACE -lgcrypt -lgpg-error -lws2_32)
else()
  find_library(ORVO_GCRYPT_LIB gcrypt REQUIRED)
  find_library(ORVO_GPG_ERROR_LIB gpg-error REQUIRED)
  target_link_libraries(orvo_gcrypt INTERFACE ${ORVO_GCRYPT_LIB} ${ORVO_GPG_ERROR_LIB})
endif()

# nlohmann/json lives in /usr/include/nlohmann. A mingw build must never see /usr/include (it would
# pull in Linux headers), so the build points an include directory at a folder that holds only it.
set(ORVO_JSON_HEADERS /usr/include/nlohmann CACHE PATH "Folder holding nlohmann/json.hpp")
set(ORVO_JSON_INCLUDE "${CMAKE_BINARY_DIR}/orvo_json_include")
if(NOT EXISTS "${ORVO_JSON_HEADERS}/json.hpp")
  message(FATAL_ERROR "nlohmann/json not found in ${ORVO_JSON_HEADERS} (scripts/install-deps.sh installs it)")
endif()
file(COPY "${ORVO_JSON_HEADERS}/" DESTINATION "${ORVO_JSON_INCLUDE}/nlohmann")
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
