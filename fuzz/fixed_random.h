// The fuzzers' generator of the roll-out seed (trust/src/seed_random.h), linked into their variant
// of the trust library (orvo_update_trust_fuzz): fixed bytes, or a failure, as a target sets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvo::fuzz {

struct FixedRandom {
  std::array<std::uint8_t, 32> bytes{};  // each draw repeats these from their start
  bool fail = false;                     // every draw fails
  std::size_t draws = 0;                 // draws so far
};

// The one generator setting of the process.
FixedRandom& fixed_random();

}  // namespace orvo::fuzz
