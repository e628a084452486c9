// Access to the verified offer, for the update check, the session driver and the framework
// callbacks (any thread):
//  - `authorized`: 1 when `live` holds, an offer exists and the trust library confirms, by a full
//    re-verification at the current time, that it is still valid; else 0. Never throws. Two calls
//    at the same moment contend for the state directory's lock, so one of them can give 0.
//  - `field`: one text field of the offer (indices of the trust library's interface), or throws
//    the reason word "field" when it cannot be copied.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "helper/helper_state.h"
#include "helper/live.h"

namespace {

// Offer fields (indices of the trust library's interface).
constexpr std::uint32_t kFieldAppcast = 0;
constexpr std::uint32_t kFieldSha256 = 2;
constexpr std::uint32_t kFieldVersion = 3;
constexpr std::uint32_t kFieldBuild = 4;

// One offer text field holds at most this many characters (the appcast's limit).
constexpr std::uint64_t kMaxFieldChars = 131072;

// Seconds since 1970-01-01 UTC, as the trust library takes time.
//
// A test build of the helper may define ORVO_TEST_CLOCK_STEP_S: each reading then lies that many
// seconds after the one before it (on top of the real clock), so a test can let an offer expire
// between two readings (the verification and the check's own test) without waiting. The
// shipped helper never defines it.
std::uint64_t now() {
  const auto seconds = static_cast<std::uint64_t>(_time64(nullptr));
#ifdef ORVO_TEST_CLOCK_STEP_S
  static std::atomic<std::uint64_t> readings{0};
  return seconds + readings.fetch_add(1) * std::uint64_t{ORVO_TEST_CLOCK_STEP_S};
#else
  return seconds;
#endif
}

int authorized() {
  if (!live()) {
    return 0;
  }
  if (offer == nullptr) {
    return 0;
  }
  return orvo_update_trust_offer_revalidate(offer, now()) == 0 ? 1 : 0;
}

std::string field(std::uint32_t index) {
  const std::uint64_t size = orvo_update_trust_offer_copy(offer, index, nullptr, 0);
  if (size == 0 || size > kMaxFieldChars + 1) {
    throw std::runtime_error("field");
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
  if (orvo_update_trust_offer_copy(offer, index, buffer.data(), size) != size) {
    throw std::runtime_error("field");
  }
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

}  // namespace
