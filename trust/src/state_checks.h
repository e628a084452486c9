// The trust-state steps of a verification: read the state directory, check the stored state's
// consistency, refuse a rollback, remember the release by its fingerprint, and write the updated
// state back atomically. They run inside TrustStore::verify, after the catalog has proved genuine,
// current and newer than the running build, while the store's lock is held.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "documents.h"
#include "error.h"

namespace orvo::trust {

struct Verified {
  const Payload& payload;
  std::string_view payload_digest;  // digest of the signed payload bytes
  std::string_view key_id;          // digest of the policy's public key
  std::string_view lane;            // environment/channel/platform/architecture
  std::uint64_t now;
  std::span<const std::string> retired_key_ids;  // the policy's; none is key_id
};

// A readable state of schema 1 and this lane written under one of the retired keys counts as
// absent: verification goes on from a fresh state (sequence 0, no identities), and a success
// replaces it with a state under the current key. A state of any other key stays invalid_state.
//
// Errors, first failing step decides:
//   state_io          a state file's attributes, opening or reading failed; creating
//                     "initialized" failed (then "state.json" has already been replaced)
//   invalid_state     a state file of the wrong kind, size or content; an inconsistent state
//                     (schema, lane, key id, sequence, clock, identities); a full identity list
//   rollback_rejected a lower version, build or sequence than accepted before; another payload
//                     under an accepted sequence; an accepted release announced with other fields
//   the error of atomic_replace or atomic_create (store.h) while writing "state.json"
// Nothing in the directory changes before every check has passed.
[[nodiscard]] Status check_and_update_state(std::string_view directory, const Verified& verified);

}  // namespace orvo::trust
