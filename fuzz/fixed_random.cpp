// The roll-out seed's generator of the fuzzers: the same 32 bytes (00 01 .. 1f) on every draw, so
// that a fuzz input decides the same way on every run; a target that needs other bytes or a failing
// generator sets them through fixed_random.h.
#include "fixed_random.h"

#include <numeric>

#include "seed_random.h"

namespace orvo::fuzz {

namespace {
FixedRandom g_random = [] {
  FixedRandom r;
  std::iota(r.bytes.begin(), r.bytes.end(), std::uint8_t{0});
  return r;
}();
}  // namespace

FixedRandom& fixed_random() {
  return g_random;
}

}  // namespace orvo::fuzz

namespace orvo::trust {

bool seed_random(std::span<std::uint8_t> out) noexcept {
  fuzz::FixedRandom& r = fuzz::fixed_random();
  ++r.draws;
  if (r.fail) {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = r.bytes[i % r.bytes.size()];
  }
  return true;
}

}  // namespace orvo::trust
