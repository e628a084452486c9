// What a build of the helper chooses at link time. The helper's static library (orvo_helper)
// declares these and never defines them, and no module of it includes the generated deployment
// header; each program links one unit per seam:
//  - the shipped helper links clock_win.cpp, session_deadline.cpp, catalog_budget.cpp, pins.cpp
//    and deployment.cpp from this folder, and mitigations_resolve_win.cpp for the one seam
//    declared elsewhere (mitigations::resolve, mitigations_win.h);
//  - test builds link generated or test units instead (tests/seams, tests/standins/pins.cmake),
//    and nothing else differs.
// Each function is cheap, never throws and may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvo::helper::seams {

// Seconds since 1970-01-01 UTC, as the trust library takes time.
std::uint64_t now() noexcept;

// How long an update session may run before the helper stops the framework, in milliseconds.
std::uint64_t sessionDeadlineMs() noexcept;

// The time of the whole round over the catalog servers, in milliseconds, from its first request
// (helper/catalog_round.h; the shipped helper: kCatalogBudgetMs).
std::uint64_t catalogBudgetMs() noexcept;

// The pinned SHA-256 digests of WebView2Loader.dll and WinSparkle.dll, 64 lower-case hex
// characters; empty means "not pinned yet" and refuses every file.
std::string_view webViewPin() noexcept;
std::string_view frameworkPin() noexcept;

// One catalog server: its host name (NUL-terminated) and port.
struct CatalogServer {
  const wchar_t* host;
  std::uint16_t port;
};

// The build's deployment values: the handshake token (64 lower-case hex), the catalog servers in
// the order they are asked (1 to 4, the primary first, no server twice), the catalog's path on
// each of them (NUL-terminated), the running release's version and build number, the policy
// document the trust library verifies catalogs against, and the catalog-signing public key (64
// lower-case hex).
std::string_view handshakeToken() noexcept;
std::span<const CatalogServer> catalogServers() noexcept;
const wchar_t* catalogPath() noexcept;
std::string_view currentVersion() noexcept;
std::string_view currentBuild() noexcept;
std::string_view policyDocument() noexcept;
std::string_view publicKeyHex() noexcept;

}  // namespace orvo::helper::seams
