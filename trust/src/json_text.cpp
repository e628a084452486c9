// plain_prefix: eight bytes at a time with the word tests of "bit twiddling hacks" (a byte below
// n: (w - n * 0x01..) & ~w & 0x80..; a byte equal to c: that test with n = 1 on w ^ c * 0x01..),
// then byte by byte in the first word that holds a stopping byte and in the tail.
#include "json_text.h"

#include <cstring>

namespace orvo::trust {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

constexpr std::uint64_t has_below(std::uint64_t word, std::uint8_t n) {
  return (word - kOnes * n) & ~word & kHighBits;
}

constexpr std::uint64_t has_byte(std::uint64_t word, std::uint8_t c) {
  return has_below(word ^ (kOnes * c), 1);
}

bool stops(std::uint8_t byte, Plain kind) {
  return byte < 0x20 || byte == '"' || byte == '\\' || (kind == Plain::ascii_only && byte >= 0x80);
}

}  // namespace

std::size_t plain_prefix(const std::uint8_t* bytes, std::size_t size, Plain kind) noexcept {
  const std::uint64_t high_mask = kind == Plain::ascii_only ? kHighBits : 0;
  std::size_t i = 0;
  for (; i + sizeof(std::uint64_t) <= size; i += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    // A byte of 0x80 or above never counts as below 0x20 here: has_below only flags bytes whose
    // own high bit is clear.
    if ((has_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\') | (word & high_mask)) !=
        0) {
      break;
    }
  }
  for (; i < size; ++i) {
    if (stops(bytes[i], kind)) {
      return i;
    }
  }
  return size;
}

}  // namespace orvo::trust
