# cmake -DWEBVIEW=<dll> -DWINSPARKLE=<dll> -DTEMPLATE=<pins.cpp.in> -DOUTPUT=<source> -P pins.cmake
# Writes the pins seam of a test build of the helper (helper/seams.h) from its template
# (tests/seams/pins.cpp.in): the SHA-256 of each library, 64 lower-case hexadecimal characters, as
# the helper compares them. Run at build time, once the libraries are built.
file(SHA256 "${WEBVIEW}" ORVO_SEAM_WEBVIEW_PIN)
file(SHA256 "${WINSPARKLE}" ORVO_SEAM_FRAMEWORK_PIN)
string(TOLOWER "${ORVO_SEAM_WEBVIEW_PIN}" ORVO_SEAM_WEBVIEW_PIN)
string(TOLOWER "${ORVO_SEAM_FRAMEWORK_PIN}" ORVO_SEAM_FRAMEWORK_PIN)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
