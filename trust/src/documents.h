// The five trust documents as plain records, the strict reader shared by all five, and the exact
// writer of the State (the only document the library writes).
//
// Reading accepts one JSON text (RFC 8259, UTF-8): the object form with exactly the record's keys
// in any order (unknown, repeated or missing keys, and null, refused), or the array form with the
// values in field order; a field marked optional (only ever the last ones) may be left out of
// either form, and is then empty or the default its record states; integers as plain unsigned
// decimals within the field's width; strings only where strings go; no byte-order mark; only space,
// tab, LF and CR as whitespace; depth at most 128; nothing but whitespace after the document. A
// failure gives std::nullopt and no partial record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trust_limits.h"

namespace orvo::trust {

struct Policy {
  std::string environment;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string current_version;
  std::string current_build;
  std::string artifact_prefix;
  std::array<std::uint8_t, 32> public_key{};
  // Optional (the one field a policy may leave out): the key ids (State key_id form) of keys
  // this build no longer verifies with, whose trust state gives way to a fresh one.
  std::vector<std::string> retired_key_ids;
  friend bool operator==(const Policy&, const Policy&) = default;
};

struct Envelope {
  std::uint32_t schema = 0;
  std::string payload;    // Base64 of the payload document's bytes
  std::string signature;  // Base64 of the 64-byte Ed25519 signature
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

struct Payload {
  std::uint32_t schema = 0;
  std::string product;
  std::string environment;
  std::string channel;
  std::string platform;
  std::string architecture;
  std::string release_id;
  std::string version;
  std::string build;
  std::uint64_t sequence = 0;
  std::uint64_t issued_at = 0;
  std::uint64_t expires_at = 0;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::string ed_signature;
  std::string notes;
  // Optional (the one field a payload may leave out, 1000 when it does): the share of
  // installations, in thousandths, that the release is offered to (rollout.h).
  std::uint32_t rollout_permille = kFullRollout;
  friend bool operator==(const Payload&, const Payload&) = default;
};

struct Identity {
  std::string release_id;
  std::string artifact_sha256;
  std::string artifact_identity;
  std::string version;
  std::string build;
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct State {
  std::uint32_t schema = 0;
  std::string lane;
  std::string key_id;
  std::uint64_t sequence = 0;
  std::string payload_sha256;
  std::uint64_t last_checked_at = 0;
  std::vector<Identity> identities;
  friend bool operator==(const State&, const State&) = default;
};

[[nodiscard]] std::optional<Policy> read_policy(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Envelope> read_envelope(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Payload> read_payload(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Identity> read_identity(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<State> read_state(std::span<const std::uint8_t> bytes);

// The exact bytes of "state.json": compact JSON, keys in field order, the escapes of the format.
[[nodiscard]] std::string write_state(const State& state);

// Writes one JSON string (quotes included) with the escapes shared by the State writer and the
// release fingerprint: \" \\ \b \t \n \f \r, \u00xx for other bytes below 0x20, all else raw.
void append_json_string(std::string& out, std::string_view text);

}  // namespace orvo::trust
