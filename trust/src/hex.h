// Hexadecimal text to bytes: two digits per byte, high digit first. The one decoder of the trust
// library, the helper, the publisher tool and the tests (the encoder is `hex`, rules.h).
//
// Digits are 0-9 and a-f; A-F too only where the caller accepts them (HexLetters::either). Header
// only and constexpr, so that every user takes it from the library's headers without linking
// anything new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orvo::trust {

// Which letters a hex digit may be.
enum class HexLetters { lower, either };

// The value of one hex digit, or -1 when `c` is none under `letters`.
[[nodiscard]] constexpr int hex_nibble(std::uint8_t c, HexLetters letters) noexcept {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (letters == HexLetters::either && c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Decodes `text` into `out`: true when `text` is exactly 2 * out.size() digits under `letters`.
// On false, `out` holds no promised content (the bytes before the first bad digit are written).
[[nodiscard]] constexpr bool hex_decode(std::span<const std::uint8_t> text,
                                        std::span<std::uint8_t> out, HexLetters letters) noexcept {
  if (text.size() != 2 * out.size()) {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = hex_nibble(text[2 * i], letters);
    const int low = hex_nibble(text[2 * i + 1], letters);
    if (high < 0 || low < 0) {
      return false;
    }
    out[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// The same for text held as characters.
[[nodiscard]] inline bool hex_decode(std::string_view text, std::span<std::uint8_t> out,
                                     HexLetters letters) noexcept {
  return hex_decode(std::span<const std::uint8_t>(
                        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                    out, letters);
}

}  // namespace orvo::trust
