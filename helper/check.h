// The update check: the body of every helper run after the handshake. It downloads the catalog,
// opens the per-user state directory, has the trust library verify the catalog against the
// built-in policy at the current time, and reports the outcome: "up_to_date" for a genuine catalog
// offering nothing newer, "error"/"catalog_rejected" for any other refusal, and for a verified
// newer release "available" (mode "0") or the framework session (modes "1" and "2"). Failures are
// thrown as reason words ("encoding", "permission", and those of the calls made here) and reported
// by wmain as "error"/"check_failed".
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h,
// offer_access.h, catalog_win.h, session_win.h and the generated deployment header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "helper/helper_state.h"
#include "helper/live.h"

// The download calls `live`, declared above.
#include "helper/catalog_win.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"
#include "helper/session_win.h"
#include "orvo_deployment.h"

namespace {

constexpr wchar_t kApplicationName[] = L"VarnokiOrvo";
// The result of a genuine catalog whose release is not newer than the running build.
constexpr std::int32_t kResultNotNewer = 6;

// UTF-16 to UTF-8 with invalid characters refused ("encoding").
std::string toUtf8(const std::wstring& text) {
  if (text.empty() || text.size() > 0x7fffffff) {
    throw std::runtime_error("encoding");
  }
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr,
                                       0, nullptr, nullptr);
  if (size == 0) {
    throw std::runtime_error("encoding");
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), size,
                          nullptr, nullptr) != size) {
    throw std::runtime_error("encoding");
  }
  return utf8;
}

void check(std::wstring_view mode) {
  const std::string body = catalog();
  const std::string directory = toUtf8(orvo::stateDirectory(kApplicationName));
  const std::string_view policy = orvo::deployment::kPolicyDocument;

  const std::int32_t result = orvo_update_trust_verify(
      reinterpret_cast<const std::uint8_t*>(body.data()), body.size(),
      reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
      reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(), now(), &offer);
  if (result == kResultNotNewer) {
    orvo::emit(shared, orvo::kStateUpToDate, orvo::kDetailVerified, "", "");
    return;
  }
  if (result != 0) {
    orvo::emit(shared, orvo::kStateError, orvo::kDetailCatalogRejected, "", "");
    return;
  }

  version = field(kFieldVersion);
  build = field(kFieldBuild);
  if (authorized() == 0) {
    throw std::runtime_error("permission");
  }
  if (mode == L"1" || mode == L"2") {
    manual(mode == L"2");
    return;
  }
  orvo::emit(shared, orvo::kStateAvailable, orvo::kDetailVerified, version.c_str(), build.c_str());
}

}  // namespace
