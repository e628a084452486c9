// Base64 with the standard alphabet and "=" padding (RFC 4648 section 4).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::trust {

[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: standard alphabet only, complete padding (length a multiple of 4), the unused
// low bits of the last data character zero, no other byte (no whitespace, no URL-safe alphabet).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace orvo::trust
