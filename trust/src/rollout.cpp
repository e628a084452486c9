// Staged roll-out (see rollout.h): the bucket, the seed file and the decision.
#include "rollout.h"

#include <string>

#include "crypto.h"
#include "fs.h"
#include "hex.h"
#include "rules.h"
#include "seed_random.h"
#include "store.h"

namespace orvo::trust {

std::uint32_t rollout_bucket(const RolloutSeed& seed, std::string_view release_id) {
  // The seed goes in as its 32 raw bytes, not as the 64 hex characters of the file; hashing the
  // text instead would move every installation to another bucket.
  std::vector<std::uint8_t> message(seed.begin(), seed.end());
  message.insert(message.end(), release_id.begin(), release_id.end());
  const auto hash = sha256(message);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Eight shifts of 8 bits fill the 64-bit value exactly: hash[0] ends as the top byte and
    // nothing is shifted out.
    value = (value << 8) | hash[i];
  }
  return static_cast<std::uint32_t>(value % kRolloutBuckets);
}

std::optional<RolloutSeed> parse_rollout_seed(std::span<const std::uint8_t> text) {
  if (text.size() != kRolloutSeedTextBytes) {
    return std::nullopt;
  }
  RolloutSeed seed{};
  if (!hex_decode(text, seed, HexLetters::lower)) {
    return std::nullopt;
  }
  return seed;
}

Result<SeedReading> read_rollout_seed(std::string_view directory) {
  const std::string path = fs::join(directory, kRolloutSeedFile);
  if (!fs::own_attributes(path)) {
    // Nothing there that can be read as itself: absent, unless a dangling name is in the way.
    return SeedReading{};
  }
  if (const Status kind = regular(path); !kind) {
    return kind.error();
  }
  const auto file = fs::open_read(path);
  if (!file) {
    return Error::state_io;
  }
  // One byte more than a seed: a longer file is not a seed, however long it is.
  const auto content = fs::read_up_to(*file, kRolloutSeedTextBytes + 1);
  if (!content) {
    return Error::state_io;
  }
  // Unfit content is a successful reading, not an error, so that rollout_seed can tell a file it
  // may replace from an entry it must leave alone.
  const auto seed = parse_rollout_seed(*content);
  if (!seed) {
    return SeedReading{SeedPresence::unusable_content, {}};
  }
  return SeedReading{SeedPresence::usable, *seed};
}

Result<RolloutSeed> rollout_seed(std::string_view directory) {
  auto reading = read_rollout_seed(directory);
  if (!reading) {
    return reading.error();
  }
  if (reading.value().presence == SeedPresence::usable) {
    return reading.value().seed;
  }
  RolloutSeed seed{};
  if (!seed_random(seed)) {
    return Error::state_io;
  }
  const std::string text = hex(seed);
  const std::string path = fs::join(directory, kRolloutSeedFile);
  // The seed is returned only once it is stored. Deciding with an unsaved one would let the next
  // run draw another seed and land in another bucket.
  if (const Status written = TrustStore::atomic_write(
          directory, path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      !written) {
    return written.error();
  }
  return seed;
}

Status check_rollout(std::string_view directory, const Payload& payload) {
  if (payload.rollout_permille >= kFullRollout) {
    return Ok{};
  }
  // No bucket is below 0, so the comparison below would refuse as well; returning here keeps a
  // halted release from creating a seed.
  if (payload.rollout_permille == 0) {
    return Error::not_in_rollout;
  }
  const auto seed = rollout_seed(directory);
  if (!seed) {
    return seed.error();
  }
  // Strictly below, so a permille of n admits exactly the buckets 0 to n - 1: bucket 687 is
  // outside at 687 and inside at 688.
  if (rollout_bucket(seed.value(), payload.release_id) < payload.rollout_permille) {
    return Ok{};
  }
  return Error::not_in_rollout;
}

}  // namespace orvo::trust
