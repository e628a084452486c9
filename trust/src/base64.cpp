// Standard Base64 (RFC 4648 section 4). Decoding accepts exactly the texts that encoding produces:
// every such text, and nothing else, decodes; so decode(encode(b)) == b and encode(decode(t)) == t.
#include "base64.h"

#include <array>

namespace orvo::trust {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr std::uint8_t kInvalid = 0xff;

// The 6-bit value of each byte, kInvalid for bytes outside the alphabet (the pad included).
constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16 |
                            static_cast<std::uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    out.push_back(kAlphabet[n >> 18 & 0x3f]);
    out.push_back(kAlphabet[n >> 12 & 0x3f]);
    out.push_back(kAlphabet[n >> 6 & 0x3f]);
    out.push_back(kAlphabet[n & 0x3f]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
    out.push_back(kAlphabet[n >> 18 & 0x3f]);
    out.push_back(kAlphabet[n >> 12 & 0x3f]);
    out.push_back(kPad);
    out.push_back(kPad);
  } else if (rest == 2) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(bytes[i]) << 16 | static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[n >> 18 & 0x3f]);
    out.push_back(kAlphabet[n >> 12 & 0x3f]);
    out.push_back(kAlphabet[n >> 6 & 0x3f]);
    out.push_back(kPad);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding only in the last group: "xx==" or "xxx=".
    std::size_t pads = 0;
    if (last) {
      if (text[i + 3] == kPad) {
        pads = text[i + 2] == kPad ? 2 : 1;
      }
    }
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      if (j >= 4 - pads) {
        n <<= 6;
        continue;
      }
      const std::uint8_t v = kValues[static_cast<unsigned char>(text[i + j])];
      if (v == kInvalid) {
        return std::nullopt;
      }
      n = n << 6 | v;
    }
    // The bits of the last data character that carry no data must be zero.
    if ((pads == 2 && (n & 0xffff) != 0) || (pads == 1 && (n & 0xff) != 0)) {
      return std::nullopt;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pads < 2) {
      out.push_back(static_cast<std::uint8_t>(n >> 8));
    }
    if (pads < 1) {
      out.push_back(static_cast<std::uint8_t>(n));
    }
  }
  return out;
}

}  // namespace orvo::trust
