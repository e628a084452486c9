// The catalog download: one HTTPS GET of the signed release catalog from one catalog server with
// WinHTTP (taken from the system folder only, when first needed), returning the body's bytes
// unexamined (judging them is the trust library's work). The servers and the path are deployment
// values; which server is asked, and with how much time, is the round's decision
// (helper/catalog_round.h).
//
// `downloadCatalog(server, allowanceMs, stillWanted)` returns 0 to kCatalogBodyLimit bytes, or
// throws std::runtime_error whose message is one reason word:
//   "network"         the session, connection or request cannot be opened; sending, receiving
//                     the response, waiting for data or a read fails or times out; or the
//                     connection ends before the Content-Length it announced
//   "redirect_guard"  cookies, redirects and authentication cannot be switched off
//   "status"          the status code cannot be read or is not 200 (no redirect is followed)
//   "deadline"        `stillWanted()` is false, or the allowance has passed (both tested before
//                     every read)
//   "bound"           the body would grow beyond kCatalogBodyLimit bytes
//   "system_library"  WinHTTP cannot be loaded from the system folder (helper/system_library_win.h;
//                     it is loaded there on the first call, never found beside the program)
// No partial body is ever returned. Every wait on the server is bounded: each of WinHTTP's
// time-outs (name resolution, connection, sending, each receive) by its own default and by
// `allowanceMs`, the wait for the response headers also by what is left of the allowance when the
// request is sent, and the reads together by the allowance, counted from the call and tested
// before every read. A server can still hold a download past its allowance, by one receive wait
// at most once the response has begun, and while the request is sent by up to three waits
// (WinHTTP times resolution, connection and sending separately); the round gives the servers
// after it only what is left. Every opened WinHTTP handle is closed, request first, then the
// connection, then the session, on success and on every failure. Server certificates are checked
// by WinHTTP's defaults; nothing here changes a security option. The helper passes its liveness
// test as `stillWanted`, so a download stops once the parent is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "helper/seams.h"
#include "orvo_update_trust.h"

namespace orvo::helper {

// Each read takes at most this many bytes, and only what has already arrived.
inline constexpr std::size_t kCatalogReadSize = 8192;
// The largest body accepted: the largest catalog the trust library takes.
inline constexpr std::size_t kCatalogBodyLimit = ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES;

std::string downloadCatalog(const seams::CatalogServer& server, std::uint64_t allowanceMs,
                            const std::function<bool()>& stillWanted);

// A download with `downloadCatalog`'s contract, as the run's context holds it (helper/context.h).
using CatalogDownload = std::string (*)(const seams::CatalogServer& server,
                                        std::uint64_t allowanceMs,
                                        const std::function<bool()>& stillWanted);

}  // namespace orvo::helper
