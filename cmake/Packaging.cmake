# The packages: CPack archives of exactly what the install rules put in a prefix, plus the guides.
#   `cmake --build <build> --target package` (or `cpack` in <build>) makes
#     orvo-<version>-demo-win64.zip       the windows preset (demo deployment values)
#     orvo-<version>-demo-Linux.tar.gz    the native preset
#     orvo-<version>-win64.zip            the release preset (ORVO_RELEASE=ON)
# An archive holds the install tree only: the deployment folder with a build's throwaway signing
# key, the stand-ins and the test programs have no install rule, so none of them can be packaged
# (tests/package checks the demo archive's listing).
install(FILES
  "${PROJECT_SOURCE_DIR}/docs/integrating.md"
  "${PROJECT_SOURCE_DIR}/docs/publishing.md"
  "${PROJECT_SOURCE_DIR}/docs/key-rotation.md"
  "${PROJECT_SOURCE_DIR}/docs/security.md"
  DESTINATION "${ORVO_DOC_DIR}")

set(CPACK_PACKAGE_NAME orvo)
set(CPACK_PACKAGE_VENDOR "Varnoki Orvo")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Secure update helper, trust library, parent client and publisher tool")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}")
endif()
# A build that is not a release carries the demo token, a throwaway key and local hosts: its name
# says so, so that it is never taken for a release.
if(ORVO_RELEASE)
  set(orvo_package_flavour "")
else()
  set(orvo_package_flavour "-demo")
endif()
set(CPACK_PACKAGE_FILE_NAME
  "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}${orvo_package_flavour}-${CPACK_SYSTEM_NAME}")
# The archive unpacks to one folder of the package's name, holding bin/, include/, lib/, share/.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES OFF)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
