// The trust-state steps of a verification (see state_checks.h), in their binding order:
// reading the state directory, consistency, rollback, release identity, update and write.
#include "state_checks.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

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

// A plain file: neither a directory nor a reparse point (a symbolic link on POSIX).
Status plain(const fs::Attributes& own) {
  if (own.directory || own.reparse_point) {
    return Error::invalid_state;
  }
  return Ok{};
}

// "initialized" exists with the attributes `own`: it must be a plain file holding exactly the
// format tag. One byte more than the tag is read, so a file of any other size, longer or shorter,
// differs from it.
Status check_marker(std::string_view path, const fs::Attributes& own) {
  if (const Status kind = plain(own); !kind) {
    return kind;
  }
  const auto file = fs::open_read(path);
  if (!file) {
    return Error::state_io;
  }
  const auto content = fs::read_up_to(*file, kInitializedContent.size() + 1);
  if (!content) {
    return Error::state_io;
  }
  if (!std::ranges::equal(*content, as_bytes(kInitializedContent))) {
    return Error::invalid_state;
  }
  return Ok{};
}

// "state.json" exists with the attributes `own`: a plain file of at most kMaxStateBytes that
// reads as a State document. The buffer is sized to the file (one byte more, to see a file that
// grew since its size was read, which is then read on up to the limit); never more than
// kMaxStateBytes + 1 bytes are read, whatever size the file reports.
Result<State> load_state(std::string_view path, const fs::Attributes& own) {
  if (const Status kind = plain(own); !kind) {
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
  auto bytes = fs::read_up_to(*file, static_cast<std::size_t>(*size) + 1);
  if (bytes && bytes->size() > *size) {
    const auto rest = fs::read_up_to(*file, kMaxStateBytes + 1 - bytes->size());
    if (!rest) {
      return Error::state_io;
    }
    bytes->insert(bytes->end(), rest->begin(), rest->end());
  }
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

// A state written under this lane and key, within its limits, with well-formed identities (no
// release id twice, found by hashing). In the same pass, each identity's version and build parsed
// once: `newer_known` tells whether one of them is above the payload's `version` or `build` (the
// rollback step's first rule; not looked at when the state is inconsistent, whose step comes
// first). `version` is null when the payload's version does not parse.
bool consistent(const State& state, const Verified& v, const Version* version, std::uint64_t build,
                bool& newer_known) {
  newer_known = false;
  if (state.schema != kSchema || state.lane != v.lane || state.key_id != v.key_id ||
      state.sequence > kMaxSequence || state.identities.size() > kMaxIdentities ||
      state.last_checked_at > latest_acceptable(v.now)) {
    return false;
  }
  if (state.sequence != 0 && !lower_digest_text(state.payload_sha256)) {
    return false;
  }
  std::unordered_set<std::string_view> release_ids;
  release_ids.reserve(state.identities.size());
  for (const Identity& identity : state.identities) {
    if (!safe_identifier(identity.release_id) || !release_ids.insert(identity.release_id).second ||
        identity.artifact_identity.size() != kDigestTextBytes ||
        identity.artifact_sha256.size() != kDigestTextBytes) {
      return false;
    }
    const auto known_build = positive_decimal(identity.build);
    const auto known_version = Version::parse(identity.version);
    if (!known_build || !known_version) {
      return false;
    }
    if (version != nullptr && (*version < *known_version || build < *known_build)) {
      newer_known = true;
    }
  }
  return true;
}

// Nothing this installation accepted before is rolled back: no remembered release is newer
// (`newer_known`, from the consistency pass), and the sequence moves forward or stays with the
// same payload.
Status no_rollback(const State& state, const Verified& v, bool newer_known) {
  if (newer_known) {
    return Error::rollback_rejected;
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

  // Reading the state directory: each file's own attributes are asked for once.
  const auto marker_attributes = fs::own_attributes(marker_path);
  const bool initialized = marker_attributes.has_value();
  if (initialized) {
    if (const Status marker = check_marker(marker_path, *marker_attributes); !marker) {
      return marker;
    }
  }
  const auto state_attributes = fs::own_attributes(state_path);
  if (initialized && !state_attributes) {
    return Error::invalid_state;  // once initialised, deleting the state does not reset it
  }
  State state;
  bool stored = false;  // `state` is the one "state.json" holds
  if (state_attributes) {
    auto loaded = load_state(state_path, *state_attributes);
    if (!loaded) {
      return loaded.error();
    }
    state = std::move(loaded.value());
    stored = !retired(state, v);
    if (!stored) {
      state = fresh_state(v);
    }
  } else {
    state = fresh_state(v);
  }

  // Consistency, with the versions and builds of the remembered releases compared on the way.
  const auto version = Version::parse(v.payload.version);
  const auto build = positive_decimal(v.payload.build);
  bool newer_known = false;
  if (!consistent(state, v, version ? &*version : nullptr, build.value_or(0), newer_known)) {
    return Error::invalid_state;
  }

  // Rollback.
  if (!version || !build) {
    return Error::invalid_payload;  // excluded by the newer-than-running-build step
  }
  if (const Status forward = no_rollback(state, v, newer_known); !forward) {
    return forward;
  }

  // Release identity.
  const std::size_t remembered = state.identities.size();
  if (const Status identity = remember_release(state, v.payload); !identity) {
    return identity;
  }

  // Update and write.
  const bool unchanged = stored && state.identities.size() == remembered &&
                         state.sequence == v.payload.sequence &&
                         state.payload_sha256 == v.payload_digest && state.last_checked_at >= v.now;
  state.sequence = v.payload.sequence;
  state.payload_sha256 = std::string(v.payload_digest);
  state.last_checked_at = std::max(state.last_checked_at, v.now);
  const std::string text = write_state(state);
  if (text.size() > kMaxStateBytes) {
    return Error::invalid_state;
  }
  // A stored state that this verification leaves as it was (the same catalog again within the
  // second of the last check) is not written again: "state.json" already holds a document of
  // exactly this record, and rewriting it would change nothing but cost two flushes. A new state
  // takes a name that must still be free; an existing one is replaced.
  if (!unchanged) {
    const Status written = state_attributes ? atomic_replace(directory, state_path, as_bytes(text))
                                            : atomic_create(directory, state_path, as_bytes(text));
    if (!written) {
      return written;
    }
  }
  if (!initialized && !atomic_create(directory, marker_path, as_bytes(kInitializedContent))) {
    return Error::state_io;
  }
  return Ok{};
}

}  // namespace orvo::trust
