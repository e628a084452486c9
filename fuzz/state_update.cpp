// Fuzz target: the trust-state steps of a verification (reading the state directory, consistency,
// rollback, release identity, update and write) on a fuzzed stored state and a fuzzed payload.
//
// Input: one flags byte, then the text of "state.json", a NUL byte, and the payload bytes (no JSON
// text holds a NUL, so the split is unambiguous). Flags: bit 0 writes "state.json", bit 1 writes
// "initialized" with its tag, bit 2 cuts that tag short by its final byte. The payload must read
// and pass the catalog checks under the fixed policy at kNow to reach the state steps, as after a
// genuine signature.
//
// Properties, for every input that reaches the state steps:
//  - a refusal leaves the directory exactly as it was;
//  - an acceptance leaves "initialized" with its tag, no temporary file, and a "state.json" that
//    reads back as the old state moved forward: same lane and key, the payload's sequence and
//    digest, the later of the two check times, the old identities unchanged and in order with at
//    most the payload's release appended (or found unchanged);
//  - an acceptance never rolls back: the old sequence, versions and builds are not above the
//    payload's, and an equal sequence carries the same payload digest;
//  - accepting the same payload again succeeds and writes the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.h"
#include "documents.h"
#include "fixture.h"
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
  const std::string payload_text = rest.substr(split + 1);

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
  const auto before = dir.snapshot();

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
  ORVO_FUZZ_REQUIRE(after.size() == 2);
  ORVO_FUZZ_REQUIRE(after[std::string(kInitializedFile)] == kInitializedContent);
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
  return 0;
}
