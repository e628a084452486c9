// Rules on single field values: each accepts a text only in its one admissible written form.
// Rules answer accepted or rejected (some return the decoded value); the caller chooses the Error.
// Only `regular` touches the file system. Lengths are bytes; nothing folds case or trims.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "documents.h"
#include "error.h"

namespace orvo::trust {

// "https://" + host of letters, digits, '-', '.' (not starting or ending with '.') + "/" + path
// pieces that are empty or safe identifiers; 8..1800 bytes, pure ASCII, ending in "/".
[[nodiscard]] bool safe_prefix(std::string_view text);

// 1..128 bytes of letters, digits, '-', '.', '_'; not "." or "..".
[[nodiscard]] bool safe_identifier(std::string_view text);

// The 88-character canonical standard Base64 of exactly 64 bytes, decoded.
[[nodiscard]] std::optional<std::array<std::uint8_t, 64>> canonical_base64(std::string_view text);

// 1..16 digits, no leading zero, value 1..2^53-1.
[[nodiscard]] std::optional<std::uint64_t> positive_decimal(std::string_view text);

// Lower-case hexadecimal, two digits per byte, high nibble first.
[[nodiscard]] std::string hex(std::span<const std::uint8_t> bytes);

// hex(SHA-256(bytes)): always 64 bytes of 0-9a-f.
[[nodiscard]] std::string digest(std::span<const std::uint8_t> bytes);

// digest of the compact JSON array of the payload's 13 fingerprinted fields (product, environment,
// channel, platform, architecture, release_id, version, build, url, size, sha256, ed_signature,
// notes); schema, sequence, issued_at and expires_at are not part of it.
[[nodiscard]] std::string immutable_identity(const Payload& payload);

// The path's own attributes (a link is not followed): unreadable -> state_io; a reparse point
// (a symbolic link on POSIX) or a directory -> invalid_state; anything else passes.
[[nodiscard]] Status regular(std::string_view path);

// Exactly 64 bytes of 0-9a-f.
[[nodiscard]] bool lower_digest_text(std::string_view text);

// A policy's retired key ids: at most 16, each a lower_digest_text, no two equal, none equal to
// `own_key_id` (the policy's own key may never be retired by its own policy).
[[nodiscard]] bool retired_key_ids_valid(std::span<const std::string> ids,
                                         std::string_view own_key_id);

// At most 16,384 bytes; no U+0000-U+001F or U+007F-U+009F except tab and line feed, and neither
// U+FFFE nor U+FFFF (XML 1.0 cannot carry them, so no appcast could show such notes).
[[nodiscard]] bool notes_text(std::string_view text);

// The artifact extension of a platform/architecture pair of the lane table (".exe", ".zip",
// ".tar.gz"), or nullopt when the pair is not in the table.
[[nodiscard]] std::optional<std::string_view> lane_extension(std::string_view platform,
                                                             std::string_view architecture);

// Policy environment ("staging" or "production") and channel ("stable") words.
[[nodiscard]] bool environment_word(std::string_view text);
[[nodiscard]] bool channel_word(std::string_view text);

}  // namespace orvo::trust
