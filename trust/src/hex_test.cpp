// The hex decoder: every digit's value under both letter rules, and which texts decode to what.
#include "hex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvo::trust {
namespace {

// The expected values come from the three ranges alone: 'A' gives -1 under `lower` and 10 under
// `either`, while 'g' keeps -1 for both.
TEST(Hex, EachCharacterHasItsDigitValueOrNone) {
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE("character " + std::to_string(c));
    int lower = -1;
    int upper = -1;
    if (c >= '0' && c <= '9') {
      lower = upper = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      lower = upper = 10 + (c - 'a');
    } else if (c >= 'A' && c <= 'F') {
      upper = 10 + (c - 'A');
    }
    EXPECT_EQ(hex_nibble(static_cast<std::uint8_t>(c), HexLetters::lower), lower);
    EXPECT_EQ(hex_nibble(static_cast<std::uint8_t>(c), HexLetters::either), upper);
  }
}

struct DecodeRow {
  const char* name;
  // A std::string, not a C string, so that a row can hold a NUL within its length.
  std::string text;
  // Size of the output buffer, set apart from the text so that rows can make the two disagree.
  std::size_t bytes;
  HexLetters letters;
  // nullopt means the text must be refused.
  std::optional<std::vector<std::uint8_t>> decoded;
};

TEST(Hex, TextsDecodeHighDigitFirstOrAreRefused) {
  const std::vector<DecodeRow> rows = {
      {"empty into nothing", "", 0, HexLetters::lower, std::vector<std::uint8_t>{}},
      {"high digit first", "0f", 1, HexLetters::lower, std::vector<std::uint8_t>{0x0f}},
      {"every digit", "0123456789abcdef", 8, HexLetters::lower,
       std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}},
      {"top bit set, no sign extension", "ff80", 2, HexLetters::lower,
       std::vector<std::uint8_t>{0xff, 0x80}},
      {"upper case where accepted", "ABcd", 2, HexLetters::either,
       std::vector<std::uint8_t>{0xab, 0xcd}},
      {"upper case where refused", "ABcd", 2, HexLetters::lower, std::nullopt},
      {"one digit short", "abc", 2, HexLetters::lower, std::nullopt},
      {"one digit more", "abcde", 2, HexLetters::lower, std::nullopt},
      {"longer than the bytes", "abcd", 1, HexLetters::lower, std::nullopt},
      {"a letter past f", "ag", 1, HexLetters::either, std::nullopt},
      {"a bad first digit", "g0", 1, HexLetters::either, std::nullopt},
      {"a NUL inside", std::string("a\0", 2), 1, HexLetters::lower, std::nullopt},
      {"a space", "a ", 1, HexLetters::lower, std::nullopt},
  };
  for (const DecodeRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The non-zero fill makes a byte the decoder failed to write show up in the comparison.
    std::vector<std::uint8_t> out(row.bytes, 0x5a);
    const bool decoded = hex_decode(row.text, out, row.letters);
    // ASSERT rather than EXPECT, since a wrongly accepted text would lead to dereferencing an
    // empty optional below. It ends the test at that row.
    ASSERT_EQ(decoded, row.decoded.has_value());
    // After a refusal the buffer is not compared, as hex_decode promises nothing about it.
    if (decoded) {
      EXPECT_EQ(out, *row.decoded);
    }
  }
}

// Checked while compiling, so it also proves that hex_nibble stays usable in constant expressions.
static_assert(hex_nibble('c', HexLetters::lower) == 12);

}  // namespace
}  // namespace orvo::trust
