// The scan the JSON reader and the State writer share: how far a text runs before its first byte
// that a JSON string cannot hold as it is. Eight bytes are tested at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvo::trust {

enum class Plain : std::uint8_t {
  any_utf8,   // stops at bytes below 0x20, the quote and the backslash (what the writer escapes)
  ascii_only  // stops also at bytes of 0x80 and above (the reader checks UTF-8 there)
};

// The length of the longest prefix of bytes[0, size) without a stopping byte of `kind`; `size`
// when there is none.
[[nodiscard]] std::size_t plain_prefix(const std::uint8_t* bytes, std::size_t size,
                                       Plain kind) noexcept;

}  // namespace orvo::trust
