// The trust-state steps of a verification (see state_checks.h), in their binding order:
// reading the state directory, consistency, rollback, release identity, update and write.
#include "state_checks.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "fs.h"
#include "rules.h"
#include "semver.h"
#include "skew.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool present(std::string_view path) {
  return fs::own_attributes(path).has_value();
}

// "initialized" exists: it must be a plain file holding exactly the format tag.
Status check_marker(std::string_view path) {
  const auto own = fs::own_attributes(path);
  if (!own) {
    return Error::state_io;
  }
  if (own->directory || own->reparse_point) {
    return Error::invalid_state;
  }
  const auto size = fs::followed_size(path);
  if (!size) {
    return Error::state_io;
  }
  if (*size != kInitializedContent.size()) {
    return Error::invalid_state;
  }
  const auto file = fs::open_read(path);
  if (!file) {
    return Error::state_io;
  }
  // One byte more than the tag: a file that grew since its size was read is not the tag either.
  const auto content = fs::read_up_to(*file, kInitializedContent.size() + 1);
  if (!content) {
    return Error::state_io;
  }
  if (!std::ranges::equal(*content, as_bytes(kInitializedContent))) {
    return Error::invalid_state;
  }
  return Ok{};
}

// "state.json" exists: a plain file of at most kMaxStateBytes that reads as a State document.
// Never more than kMaxStateBytes + 1 bytes are read, whatever size the file reports.
Result<State> load_state(std::string_view path) {
  if (const Status kind = regular(path); !kind) {
    return kind.error();
  }
  const auto file = fs::open_read(path);
  if (!file) {
    return Error::state_io;
  }
  const auto size = fs::handle_size(*file);
  if (!size) {
    return Error::state_io;
  }
  if (*size > kMaxStateBytes) {
    return Error::invalid_state;
  }
  const auto bytes = fs::read_up_to(*file, kMaxStateBytes + 1);
  if (!bytes) {
    return Error::state_io;
  }
  if (bytes->size() > kMaxStateBytes) {
    return Error::invalid_state;
  }
  auto state = read_state(*bytes);
  if (!state) {
    return Error::invalid_state;
  }
  return std::move(*state);
}

State fresh_state(const Verified& v) {
  State state;
  state.schema = kSchema;
  state.lane = std::string(v.lane);
  state.key_id = std::string(v.key_id);
  state.sequence = 0;
  state.last_checked_at = 0;
  return state;
}

// A state this build's policy lets go: well-formed, of this lane, under a retired key. Whatever
// else it holds (a sequence pushed up by whoever held that key, say) is not carried over.
bool retired(const State& state, const Verified& v) {
  return state.schema == kSchema && state.lane == v.lane &&
         std::ranges::find(v.retired_key_ids, state.key_id) != v.retired_key_ids.end();
}

// A state written under this lane and key, within its limits, with well-formed identities.
bool consistent(const State& state, const Verified& v) {
  if (state.schema != kSchema || state.lane != v.lane || state.key_id != v.key_id ||
      state.sequence > kMaxSequence || state.identities.size() > kMaxIdentities ||
      state.last_checked_at > latest_acceptable(v.now)) {
    return false;
  }
  if (state.sequence != 0 && !lower_digest_text(state.payload_sha256)) {
    return false;
  }
  std::unordered_set<std::string_view> release_ids;
  for (const Identity& identity : state.identities) {
    if (!safe_identifier(identity.release_id) || !release_ids.insert(identity.release_id).second ||
        identity.artifact_identity.size() != kDigestTextBytes ||
        identity.artifact_sha256.size() != kDigestTextBytes || !positive_decimal(identity.build) ||
        !semantic_version_text(identity.version)) {
      return false;
    }
  }
  return true;
}

// Nothing this installation accepted before is rolled back. The payload's version and build
// passed the newer-than-running-build step, so they parse.
Status no_rollback(const State& state, const Verified& v, const Version& version,
                   std::uint64_t build) {
  for (const Identity& identity : state.identities) {
    const auto known_version = Version::parse(identity.version);
    const auto known_build = positive_decimal(identity.build);
    if (!known_version || !known_build) {
      return Error::invalid_state;  // excluded by the consistency step
    }
    if (version < *known_version || build < *known_build) {
      return Error::rollback_rejected;
    }
  }
  if (v.payload.sequence < state.sequence) {
    return Error::rollback_rejected;
  }
  if (v.payload.sequence == state.sequence && v.payload_digest != state.payload_sha256) {
    return Error::rollback_rejected;  // one sequence number stands for one signed payload
  }
  return Ok{};
}

// A known release must come back with the same fingerprint; a new one is remembered.
Status remember_release(State& state, const Payload& payload) {
  const std::string fingerprint = immutable_identity(payload);
  const auto known = std::ranges::find_if(state.identities, [&](const Identity& identity) {
    return identity.release_id == payload.release_id || identity.version == payload.version ||
           identity.build == payload.build;
  });
  if (known != state.identities.end()) {
    const bool same = known->release_id == payload.release_id &&
                      known->artifact_identity == fingerprint &&
                      known->artifact_sha256 == payload.sha256 &&
                      known->version == payload.version && known->build == payload.build;
    return same ? Status(Ok{}) : Status(Error::rollback_rejected);
  }
  if (state.identities.size() >= kMaxIdentities) {
    return Error::invalid_state;
  }
  state.identities.push_back(
      {payload.release_id, payload.sha256, fingerprint, payload.version, payload.build});
  return Ok{};
}

}  // namespace

Status check_and_update_state(std::string_view directory, const Verified& v) {
  const std::string marker_path = fs::join(directory, kInitializedFile);
  const std::string state_path = fs::join(directory, kStateFile);

  // Reading the state directory.
  const bool initialized = present(marker_path);
  if (initialized) {
    if (const Status marker = check_marker(marker_path); !marker) {
      return marker;
    }
    if (!present(state_path)) {
      return Error::invalid_state;  // once initialised, deleting the state does not reset it
    }
  }
  State state;
  if (present(state_path)) {
    auto loaded = load_state(state_path);
    if (!loaded) {
      return loaded.error();
    }
    state = std::move(loaded.value());
    if (retired(state, v)) {
      state = fresh_state(v);
    }
  } else {
    state = fresh_state(v);
  }

  // Consistency.
  if (!consistent(state, v)) {
    return Error::invalid_state;
  }

  // Rollback.
  const auto version = Version::parse(v.payload.version);
  const auto build = positive_decimal(v.payload.build);
  if (!version || !build) {
    return Error::invalid_payload;  // excluded by the newer-than-running-build step
  }
  if (const Status forward = no_rollback(state, v, *version, *build); !forward) {
    return forward;
  }

  // Release identity.
  if (const Status identity = remember_release(state, v.payload); !identity) {
    return identity;
  }

  // Update and write.
  state.sequence = v.payload.sequence;
  state.payload_sha256 = std::string(v.payload_digest);
  state.last_checked_at = std::max(state.last_checked_at, v.now);
  const std::string text = write_state(state);
  if (text.size() > kMaxStateBytes) {
    return Error::invalid_state;
  }
  if (const Status written = TrustStore::atomic_write(directory, state_path, as_bytes(text));
      !written) {
    return written;
  }
  if (!initialized && !atomic_create(directory, marker_path, as_bytes(kInitializedContent))) {
    return Error::state_io;
  }
  return Ok{};
}

}  // namespace orvo::trust
