// The random generator of the installation's roll-out seed (rollout.h): the one place the trust
// library asks for unpredictable bytes, chosen at link time like the fault hook (fault_hook.h).
//
// The library as it ships (orvo_update_trust, orvo_update_trust_shared) holds the operating
// system's generator: seed_random_win.cpp (BCryptGenRandom with the system-preferred generator,
// bcrypt.dll loaded from the system folder only) or seed_random_posix.cpp (getrandom). Never the
// crypto library's generator: the seed must not depend on that library's entropy gathering. The
// test variant (orvo_update_trust_faults) takes tests/support/random_injection.cpp, whose bytes a
// test fixes or makes fail; the fuzzers' variant takes fuzz/fixed_random.cpp.
#pragma once

#include <cstdint>
#include <span>

namespace orvo::trust {

// Fills every byte of `out` with fresh random bytes. False when the generator failed; `out` is
// then not to be used. Never throws.
[[nodiscard]] bool seed_random(std::span<std::uint8_t> out) noexcept;

}  // namespace orvo::trust
