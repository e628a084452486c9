// Fuzz target: the trust-state steps of a verification (reading the state directory, consistency,
// rollback, release identity, update and write) on a fuzzed stored state and a fuzzed payload.
//
// Then the staged roll-out's decision that follows them in a verification, with the seed file and
// the seed generator (the fuzzers' fixed generator, fixed_random.h) as the input sets them.
//
// Input: one flags byte, then the text of "state.json", a NUL byte, and the payload bytes (no JSON
// text holds a NUL, so the split is unambiguous), and optionally a second NUL byte and the text
// of "rollout_seed". Flags: bit 0 writes "state.json", bit 1 writes "initialized" with its tag,
// bit 2 cuts that tag short by its final byte, bit 3 writes "rollout_seed" with the text after the
// second NUL, bit 4 makes a directory of that name instead, bit 5 makes the seed generator fail.
// The payload must read and pass the catalog checks under the fixed policy at kNow to reach the
// state steps, as after a genuine signature.
//
// Properties, for every input that reaches the state steps:
//  - a refusal leaves the directory exactly as it was;
//  - an acceptance leaves "initialized" with its tag, no temporary file, and a "state.json" that
//    reads back as the old state moved forward: same lane and key, the payload's sequence and
//    digest, the later of the two check times, the old identities unchanged and in order with at
//    most the payload's release appended (or found unchanged);
//  - an acceptance never rolls back: the old sequence, versions and builds are not above the
//    payload's, and an equal sequence carries the same payload digest;
//  - accepting the same payload again succeeds and writes the same bytes;
//  - the roll-out decision after an acceptance: at 0 and 1000 it neither reads nor touches the
//    seed nor draws from the generator (not_in_rollout at 0, in at 1000); at 1 to 999 a directory
//    is invalid_state and stays, a seed of 64 lower-case hex digits is kept as it is, anything
//    else is replaced by the generator's bytes (or, when the generator fails, state_io with the
//    entry as it was), and the installation is in exactly when SHA-256(seed, release id) read
//    big-endian from its first 8 bytes, modulo 1000, is below the permille; the state written
//    before the decision stays either way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "crypto.h"
#include "documents.h"
#include "fixed_random.h"
#include "fixture.h"
#include "rollout.h"
#include "rules.h"
#include "semver.h"
#include "state_checks.h"
#include "trust_limits.h"
#include "verify.h"

namespace {

using namespace orvo::trust;
using orvo::fuzz::kNow;

constexpr std::uint8_t kWriteState = 1;
constexpr std::uint8_t kWriteMarker = 2;
constexpr std::uint8_t kCutMarker = 4;
constexpr std::uint8_t kWriteSeed = 8;
constexpr std::uint8_t kSeedDirectory = 16;
constexpr std::uint8_t kGeneratorFails = 32;

const orvo::fuzz::ScratchDirectory& scratch() {
  static const orvo::fuzz::ScratchDirectory directory;
  return directory;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void check_forward(const State& before, const State& after, const Payload& payload,
                   const std::string& payload_digest) {
  ORVO_FUZZ_REQUIRE(after.schema == before.schema && after.lane == before.lane &&
                    after.key_id == before.key_id);
  ORVO_FUZZ_REQUIRE(after.sequence == payload.sequence);
  ORVO_FUZZ_REQUIRE(after.payload_sha256 == payload_digest);
  ORVO_FUZZ_REQUIRE(after.last_checked_at == std::max(before.last_checked_at, kNow));

  ORVO_FUZZ_REQUIRE(payload.sequence >= before.sequence);
  if (payload.sequence == before.sequence) {
    ORVO_FUZZ_REQUIRE(payload_digest == before.payload_sha256);
  }
  const auto version = Version::parse(payload.version);
  const auto build = positive_decimal(payload.build);
  ORVO_FUZZ_REQUIRE(version && build);
  for (const Identity& known : before.identities) {
    const auto known_version = Version::parse(known.version);
    const auto known_build = positive_decimal(known.build);
    ORVO_FUZZ_REQUIRE(known_version && known_build);
    ORVO_FUZZ_REQUIRE(*known_version <= *version && *known_build <= *build);
  }

  const Identity expected{payload.release_id, payload.sha256, immutable_identity(payload),
                          payload.version, payload.build};
  ORVO_FUZZ_REQUIRE(after.identities.size() == before.identities.size() ||
                    after.identities.size() == before.identities.size() + 1);
  ORVO_FUZZ_REQUIRE(
      std::equal(before.identities.begin(), before.identities.end(), after.identities.begin()));
  if (after.identities.size() > before.identities.size()) {
    ORVO_FUZZ_REQUIRE(after.identities.back() == expected);
    for (const Identity& known : before.identities) {
      ORVO_FUZZ_REQUIRE(known.release_id != payload.release_id &&
                        known.version != payload.version && known.build != payload.build);
    }
  } else {
    ORVO_FUZZ_REQUIRE(std::find(before.identities.begin(), before.identities.end(), expected) !=
                      before.identities.end());
  }
}

// Whether the 64 characters are a seed: lower-case hex digits only.
bool seed_text(const std::string& text) {
  return text.size() == kRolloutSeedTextBytes && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The bucket, computed here from its definition.
std::uint64_t bucket_of(const std::string& seed_hex, const std::string& release_id) {
  std::vector<std::uint8_t> message;
  for (std::size_t i = 0; i < seed_hex.size(); i += 2) {
    message.push_back(static_cast<std::uint8_t>(std::stoul(seed_hex.substr(i, 2), nullptr, 16)));
  }
  message.insert(message.end(), release_id.begin(), release_id.end());
  const auto hash = sha256(message);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    value = value * 256 + hash[i];
  }
  return value % 1000;
}

// The roll-out decision on the directory the state steps left (`after`), as `flags` prepared it.
void check_rollout_decision(const orvo::fuzz::ScratchDirectory& dir,
                            std::map<std::string, std::string> after, const Payload& payload,
                            std::uint8_t flags) {
  orvo::fuzz::FixedRandom& random = orvo::fuzz::fixed_random();
  random.fail = (flags & kGeneratorFails) != 0;
  const std::size_t draws = random.draws;
  const Status decided = check_rollout(dir.path(), payload);
  const auto now = dir.snapshot();
  const std::string name(kRolloutSeedFile);
  const std::uint32_t permille = payload.rollout_permille;
  if (permille == 0 || permille == kFullRollout) {
    ORVO_FUZZ_REQUIRE(now == after && random.draws == draws);
    ORVO_FUZZ_REQUIRE(permille == 0 ? !decided && decided.error() == Error::not_in_rollout
                                    : decided.ok());
    return;
  }
  const auto old_seed = after.find(name);
  if (old_seed != after.end() && old_seed->second == "<directory>") {
    ORVO_FUZZ_REQUIRE(!decided && decided.error() == Error::invalid_state);
    ORVO_FUZZ_REQUIRE(now == after && random.draws == draws);
    return;
  }
  const bool kept = old_seed != after.end() && seed_text(old_seed->second);
  ORVO_FUZZ_REQUIRE(random.draws == draws + (kept ? 0 : 1));
  if (!kept && random.fail) {
    ORVO_FUZZ_REQUIRE(!decided && decided.error() == Error::state_io);
    ORVO_FUZZ_REQUIRE(now == after);
    return;
  }
  ORVO_FUZZ_REQUIRE(now.contains(name));
  const std::string seed = now.at(name);
  ORVO_FUZZ_REQUIRE(seed_text(seed));
  ORVO_FUZZ_REQUIRE(kept ? seed == old_seed->second : seed == hex(random.bytes));
  // Nothing else changed.
  after[name] = seed;
  ORVO_FUZZ_REQUIRE(now == after);
  const bool in = bucket_of(seed, payload.release_id) < permille;
  ORVO_FUZZ_REQUIRE(in ? decided.ok() : !decided && decided.error() == Error::not_in_rollout);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t flags = data[0];
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = rest.find('\0');
  if (split == std::string::npos) {
    return 0;
  }
  const std::string state_text = rest.substr(0, split);
  std::string payload_text = rest.substr(split + 1);
  std::string seed_file;
  if (const std::size_t seed_split = payload_text.find('\0'); seed_split != std::string::npos) {
    seed_file = payload_text.substr(seed_split + 1);
    payload_text.resize(seed_split);
  }

  const Policy& policy = orvo::fuzz::fixed_policy();
  const auto payload = read_payload(bytes_of(payload_text));
  if (!payload || !check_payload(policy, *payload, kNow)) {
    return 0;
  }
  const std::string payload_digest = digest(bytes_of(payload_text));
  const std::string key_id = digest(policy.public_key);
  const std::string lane =
      policy.environment + "/" + policy.channel + "/" + policy.platform + "/" + policy.architecture;
  const Verified verified{*payload, payload_digest, key_id, lane, kNow, {}};

  const auto& dir = scratch();
  dir.clear();
  if ((flags & kWriteState) != 0) {
    dir.write(kStateFile, state_text);
  }
  if ((flags & kWriteMarker) != 0) {
    std::string_view tag = kInitializedContent;
    if ((flags & kCutMarker) != 0) {
      tag.remove_suffix(1);
    }
    dir.write(kInitializedFile, tag);
  }
  if ((flags & kSeedDirectory) != 0) {
    std::filesystem::create_directory(dir.file(kRolloutSeedFile));
  } else if ((flags & kWriteSeed) != 0) {
    dir.write(kRolloutSeedFile, seed_file);
  }
  const auto before = dir.snapshot();
  const bool seed_planted = before.contains(std::string(kRolloutSeedFile));

  const Status status = check_and_update_state(dir.path(), verified);
  auto after = dir.snapshot();
  if (!status) {
    ORVO_FUZZ_REQUIRE(status.error() != Error::state_io);
    ORVO_FUZZ_REQUIRE(after == before);
    return 0;
  }

  // Accepted.
  ORVO_FUZZ_REQUIRE((flags & kWriteMarker) == 0 || (flags & kWriteState) != 0);
  ORVO_FUZZ_REQUIRE((flags & kWriteMarker) == 0 || (flags & kCutMarker) == 0);
  ORVO_FUZZ_REQUIRE(after.size() == (seed_planted ? 3u : 2u));
  ORVO_FUZZ_REQUIRE(after[std::string(kInitializedFile)] == kInitializedContent);
  if (seed_planted) {
    ORVO_FUZZ_REQUIRE(after[std::string(kRolloutSeedFile)] ==
                      before.at(std::string(kRolloutSeedFile)));
  }
  State old;
  if ((flags & kWriteState) != 0) {
    const auto parsed = read_state(bytes_of(state_text));
    ORVO_FUZZ_REQUIRE(parsed.has_value());
    old = *parsed;
    ORVO_FUZZ_REQUIRE(old.identities.size() <= kMaxIdentities);
  } else {
    old.schema = kSchema;
    old.lane = lane;
    old.key_id = key_id;
  }
  const std::string written = after[std::string(kStateFile)];
  const auto now_state = read_state(bytes_of(written));
  ORVO_FUZZ_REQUIRE(now_state.has_value());
  ORVO_FUZZ_REQUIRE(write_state(*now_state) == written);
  check_forward(old, *now_state, *payload, payload_digest);

  const Status again = check_and_update_state(dir.path(), verified);
  ORVO_FUZZ_REQUIRE(again.ok());
  ORVO_FUZZ_REQUIRE(dir.snapshot() == after);

  check_rollout_decision(dir, after, *payload, flags);
  return 0;
}
