// The field tables of the five trust documents: for each record, its keys and members in field
// order (the array form's order) and which may be left out. The strict reader is driven by them.
// A new field is one row in its record's table (an optional one after every required one); a new
// kind of value is one alternative of Member, which the reader then has to learn.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "documents.h"
#include "trust_limits.h"

namespace orvo::trust::fields {

using KeyBytes = std::array<std::uint8_t, kPublicKeyBytes>;
static_assert(std::tuple_size_v<decltype(Policy::public_key)> == kPublicKeyBytes);

template <class R>
using Member = std::variant<std::string R::*, std::uint32_t R::*, std::uint64_t R::*, KeyBytes R::*,
                            std::vector<Identity> R::*, std::vector<std::string> R::*>;

enum class Presence { required, optional };

template <class R>
struct Field {
  std::string_view key;
  Member<R> member;
  Presence presence = Presence::required;  // optional fields come last in every table
};

// The field tables: keys and members in field order (the array form's order).
inline constexpr Field<Policy> kPolicyFields[] = {
    {"environment", &Policy::environment},
    {"channel", &Policy::channel},
    {"platform", &Policy::platform},
    {"architecture", &Policy::architecture},
    {"current_version", &Policy::current_version},
    {"current_build", &Policy::current_build},
    {"artifact_prefix", &Policy::artifact_prefix},
    {"public_key", &Policy::public_key},
    {"retired_key_ids", &Policy::retired_key_ids, Presence::optional},
};

inline constexpr Field<Envelope> kEnvelopeFields[] = {
    {"schema", &Envelope::schema},
    {"payload", &Envelope::payload},
    {"signature", &Envelope::signature},
};

inline constexpr Field<Payload> kPayloadFields[] = {
    {"schema", &Payload::schema},
    {"product", &Payload::product},
    {"environment", &Payload::environment},
    {"channel", &Payload::channel},
    {"platform", &Payload::platform},
    {"architecture", &Payload::architecture},
    {"release_id", &Payload::release_id},
    {"version", &Payload::version},
    {"build", &Payload::build},
    {"sequence", &Payload::sequence},
    {"issued_at", &Payload::issued_at},
    {"expires_at", &Payload::expires_at},
    {"url", &Payload::url},
    {"size", &Payload::size},
    {"sha256", &Payload::sha256},
    {"ed_signature", &Payload::ed_signature},
    {"notes", &Payload::notes},
    {"rollout_permille", &Payload::rollout_permille, Presence::optional},
};

inline constexpr Field<Identity> kIdentityFields[] = {
    {"release_id", &Identity::release_id},
    {"artifact_sha256", &Identity::artifact_sha256},
    {"artifact_identity", &Identity::artifact_identity},
    {"version", &Identity::version},
    {"build", &Identity::build},
};

inline constexpr Field<State> kStateFields[] = {
    {"schema", &State::schema},
    {"lane", &State::lane},
    {"key_id", &State::key_id},
    {"sequence", &State::sequence},
    {"payload_sha256", &State::payload_sha256},
    {"last_checked_at", &State::last_checked_at},
    {"identities", &State::identities},
};

template <class R>
constexpr std::span<const Field<R>> fields_of();
template <>
constexpr std::span<const Field<Policy>> fields_of() {
  return kPolicyFields;
}
template <>
constexpr std::span<const Field<Envelope>> fields_of() {
  return kEnvelopeFields;
}
template <>
constexpr std::span<const Field<Payload>> fields_of() {
  return kPayloadFields;
}
template <>
constexpr std::span<const Field<Identity>> fields_of() {
  return kIdentityFields;
}
template <>
constexpr std::span<const Field<State>> fields_of() {
  return kStateFields;
}

}  // namespace orvo::trust::fields
