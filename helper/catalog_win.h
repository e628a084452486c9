// The catalog download: one HTTPS GET of the signed release catalog with WinHTTP (taken from the
// system folder only, when first needed), returning the body's bytes unexamined (judging them is
// the trust library's work). The catalog's host, port and path are deployment values.
//
// `catalog(stillWanted)` returns 0 to kCatalogBodyLimit bytes, or throws std::runtime_error whose
// message is one reason word:
//   "network"         the session, connection or request cannot be opened; sending, receiving
//                     the response, waiting for data or a read fails or times out; or the
//                     connection ends before the Content-Length it announced
//   "redirect_guard"  cookies, redirects and authentication cannot be switched off
//   "status"          the status code cannot be read or is not 200 (no redirect is followed)
//   "deadline"        `stillWanted()` is false, or the overall deadline has passed (both tested
//                     before every read)
//   "bound"           the body would grow beyond kCatalogBodyLimit bytes
//   "system_library"  WinHTTP cannot be loaded from the system folder (helper/system_library_win.h;
//                     it is loaded there on the first call, never found beside the program)
// No partial body is ever returned. Every wait on the server is bounded: each receive, including
// the wait for the response headers, by the receive time-out, and the reads together by the
// deadline. Every opened WinHTTP handle is closed, request first, then the connection, then the
// session, on success and on every failure. Server certificates are checked by WinHTTP's
// defaults; nothing here changes a security option. The helper passes its liveness test as
// `stillWanted`, so a download stops once the parent is gone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "orvo_update_trust.h"

namespace orvo::helper {

// Each read takes at most this many bytes, and only what has already arrived.
inline constexpr std::size_t kCatalogReadSize = 8192;
// The largest body accepted: the largest catalog the trust library takes.
inline constexpr std::size_t kCatalogBodyLimit = ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES;

std::string catalog(const std::function<bool()>& stillWanted);

}  // namespace orvo::helper
