# The install tree and the CMake package `orvo` (GNUInstallDirs layout):
#   include/orvo_update_trust.h
#   lib/liborvo_update_trust.a                 orvo::update_trust (static; libgcrypt link-only)
#   lib/liborvo_update_trust.so* | bin/orvo_update_trust.dll + lib/liborvo_update_trust.dll.a
#                                              orvo::update_trust_shared
#   lib/cmake/orvo/orvoConfig.cmake, orvoConfigVersion.cmake, orvoTargets*.cmake, orvoGcrypt.cmake
#   lib/pkgconfig/orvo_update_trust.pc, orvo_update_trust_static.pc
#   bin/orvo-catalog[.exe]
#   Windows: bin/orvo_updater_helper.exe (the shipped helper), include/orvo/block.h, mode.h,
#   exit_code.h, command_line.h (the parent-helper contract, orvo::shared; the former
#   include/helper/orvo_shared.h forwards to block.h), include/parent/orvo_parent.h + lib/liborvo_parent.a (orvo::parent),
#   include/parent/orvo_parent_c.h + bin/orvo_parent.dll + lib/liborvo_parent.dll.a
#   (orvo::parent_shared)
#   share/orvo/policy.json                     the policy the build's helper carries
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

# pkg-config, two packages, since one .pc cannot make the linker prefer the archive while the
# shared library lies beside it (`-l` takes the .so first, `--static` or not):
#   orvo_update_trust         the shared library; on ELF systems with a run path to the installed
#                             lib folder, so `cc app.c $(pkg-config --cflags --libs ...)` runs as
#                             built, without LD_LIBRARY_PATH (the path comes from ${pcfiledir}, so
#                             a moved tree keeps working once its .pc is found again).
#   orvo_update_trust_static  the archive by its full path, with what it needs from a C link
#                             (libgcrypt, libgpg-error, the C++ runtime, and Winsock on Windows).
set(ORVO_PC_STATIC_LIBS "-lgcrypt -lgpg-error -lstdc++")
if(WIN32)
  string(APPEND ORVO_PC_STATIC_LIBS " -lws2_32")
  set(ORVO_PC_RUN_PATH "")
else()
  set(ORVO_PC_RUN_PATH " -Wl,-rpath,\${libdir}")
endif()
# The file finds its prefix from its own place (${pcfiledir}), so an installed tree can be moved.
file(RELATIVE_PATH ORVO_PC_PREFIX_FROM_FILE "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" ORVO_PC_PREFIX_FROM_FILE "${ORVO_PC_PREFIX_FROM_FILE}")
# The policy the build's helper carries (public values only), for the publisher tool's --policy.
if(DEFINED ORVO_DEPLOYMENT_POLICY_FILE)
  install(FILES "${ORVO_DEPLOYMENT_POLICY_FILE}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/orvo")
endif()

foreach(orvo_pc IN ITEMS orvo_update_trust orvo_update_trust_static)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${orvo_pc}.pc.in"
    "${PROJECT_BINARY_DIR}/package/${orvo_pc}.pc" @ONLY)
  install(FILES "${PROJECT_BINARY_DIR}/package/${orvo_pc}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()
