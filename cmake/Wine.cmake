# The windows build owns a Wine prefix inside its binary tree; CTest runs every Windows program
# through scripts/wine-run.sh pointed at that prefix.
set(ORVO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix owned by this build")
set(ORVO_WINE_RUN "${CMAKE_BINARY_DIR}/wine-run")
file(WRITE "${ORVO_WINE_RUN}"
  "#!/bin/sh\nORVO_WINEPREFIX='${ORVO_WINEPREFIX}' exec '${PROJECT_SOURCE_DIR}/scripts/wine-run.sh' \"$@\"\n")
file(CHMOD "${ORVO_WINE_RUN}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${ORVO_WINE_RUN}")
