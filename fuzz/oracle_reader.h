// The oracle reader (oracle_reader.cpp): the earlier strict reader of the five trust documents on
// nlohmann/json, with the same contract as the library's readers in documents.h (one JSON text,
// the record's keys or field-order values, the integer rule, no byte-order mark, nothing but
// whitespace after it; std::nullopt on any failure). Fuzz programs only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "documents.h"

namespace orvo::fuzz::oracle {

[[nodiscard]] std::optional<trust::Policy> read_policy(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<trust::Envelope> read_envelope(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<trust::Payload> read_payload(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<trust::Identity> read_identity(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<trust::State> read_state(std::span<const std::uint8_t> bytes);

}  // namespace orvo::fuzz::oracle
