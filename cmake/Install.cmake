# The install tree and the CMake package `orvo` (GNUInstallDirs layout):
#   include/orvo_update_trust.h
#   lib/liborvo_update_trust.a                 orvo::update_trust (static; libgcrypt link-only)
#   lib/liborvo_update_trust.so* | bin/orvo_update_trust.dll + lib/liborvo_update_trust.dll.a
#                                              orvo::update_trust_shared
#   lib/cmake/orvo/orvoConfig.cmake, orvoConfigVersion.cmake, orvoTargets*.cmake, orvoGcrypt.cmake
#   lib/pkgconfig/orvo_update_trust.pc
#   bin/orvo-catalog[.exe]
#   Windows: bin/orvo_updater_helper.exe (the shipped helper), include/helper/orvo_shared.h
#   (orvo::shared), include/parent/orvo_parent.h + lib/liborvo_parent.a (orvo::parent),
#   include/parent/orvo_parent_c.h + bin/orvo_parent.dll + lib/liborvo_parent.dll.a
#   (orvo::parent_shared)
#   share/doc/orvo/*.md                        the guides (cmake/Packaging.cmake)
# Each folder installs its own targets into the export set orvoTargets; this file, included once
# after all of them, installs the set and the package files.
include(CMakePackageConfigHelpers)

set(ORVO_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/orvo")
# The package's name, not the project's (GNUInstallDirs' DOCDIR would be share/doc/orvo_updater).
set(ORVO_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/orvo")

install(EXPORT orvoTargets NAMESPACE orvo:: DESTINATION "${ORVO_PACKAGE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/orvoConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/orvoConfig.cmake" INSTALL_DESTINATION "${ORVO_PACKAGE_DIR}")
# 0.x: a minor version may change the interface, so find_package(orvo 0.1) accepts 0.1.* only.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/orvoConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES
  "${PROJECT_BINARY_DIR}/package/orvoConfig.cmake"
  "${PROJECT_BINARY_DIR}/package/orvoConfigVersion.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/orvoGcrypt.cmake"
  DESTINATION "${ORVO_PACKAGE_DIR}")

# pkg-config: the shared library by default; `pkg-config --static` adds what the static archive
# needs from a C link (libgcrypt, libgpg-error, the C++ runtime, and Winsock on Windows).
set(ORVO_PC_LIBS_PRIVATE "-lgcrypt -lgpg-error -lstdc++")
if(WIN32)
  string(APPEND ORVO_PC_LIBS_PRIVATE " -lws2_32")
endif()
# The file finds its prefix from its own place (${pcfiledir}), so an installed tree can be moved.
file(RELATIVE_PATH ORVO_PC_PREFIX_FROM_FILE "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ORVO_PC_PREFIX_FROM_FILE "${ORVO_PC_PREFIX_FROM_FILE}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvo_update_trust.pc.in"
  "${PROJECT_BINARY_DIR}/package/orvo_update_trust.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/orvo_update_trust.pc"
  DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
