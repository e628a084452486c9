// Staged roll-out: whether a verified release is offered to this installation.
//
// A payload's "rollout_permille" (0..1000, 1000 when absent) is the share of installations, in
// thousandths, that its release reaches. Each installation keeps a random seed, the file
// "rollout_seed" in its state directory: exactly 64 lower-case hex characters (32 bytes), nothing
// else. Its bucket for a release is the first 8 bytes of SHA-256(seed bytes, then the release_id
// bytes) read big-endian, modulo 1000; the installation is in the roll-out when the bucket is
// below the permille. Every release thus draws its own stable group of early installations, and
// raising the permille only adds installations to it.
//
// The seed is read, created or replaced only when a decision needs it (a permille of 1 to 999);
// at 0 and 1000 nothing of it is looked at. It never leaves the machine.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "documents.h"
#include "error.h"
#include "trust_limits.h"

namespace orvo::trust {

using RolloutSeed = std::array<std::uint8_t, kRolloutSeedBytes>;

// The installation's bucket for `release_id`, 0..999.
[[nodiscard]] std::uint32_t rollout_bucket(const RolloutSeed& seed, std::string_view release_id);

// The seed of a seed file's content: exactly 64 lower-case hex characters, else nullopt.
[[nodiscard]] std::optional<RolloutSeed> parse_rollout_seed(std::span<const std::uint8_t> text);

// What the state directory holds as "rollout_seed", read without changing anything.
enum class SeedPresence : std::uint8_t { absent, usable, unusable_content };
struct SeedReading {
  SeedPresence presence = SeedPresence::absent;
  RolloutSeed seed{};  // meaningful when usable
};
// Errors: invalid_state (a link, a dangling link, a directory or other non-regular entry),
// state_io (its attributes, opening or reading failed). At most 65 bytes are read.
[[nodiscard]] Result<SeedReading> read_rollout_seed(std::string_view directory);

// The seed, made when needed: an absent seed, or a regular file of any other content, is replaced
// by one of fresh random bytes (seed_random.h) through TrustStore::atomic_write. The caller holds
// the store's lock. Errors: those of read_rollout_seed (the entry is then left as it is); state_io
// when the generator fails or the seed cannot be written (the old entry, if any, then stays).
[[nodiscard]] Result<RolloutSeed> rollout_seed(std::string_view directory);

// The decision for a verified payload: Ok for a permille of 1000 and for an installation inside
// the roll-out; not_in_rollout for 0 and for one outside it; for 1..999 the errors of
// rollout_seed.
[[nodiscard]] Status check_rollout(std::string_view directory, const Payload& payload);

}  // namespace orvo::trust
