// The clock-skew allowance shared by the catalog's issue time and the stored last check time.
#pragma once

#include <cstdint>
#include <limits>

#include "trust_limits.h"

namespace orvo::trust {

// now + kMaxClockSkewSeconds, stopping at the largest 64-bit value instead of wrapping: the
// latest time a catalog may claim to be issued at, or the state to have been checked at.
constexpr std::uint64_t latest_acceptable(std::uint64_t now) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return now > kMax - kMaxClockSkewSeconds ? kMax : now + kMaxClockSkewSeconds;
}

}  // namespace orvo::trust
