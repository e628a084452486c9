// Standard Base64: the RFC 4648 examples, round trips, and refusal of every non-canonical form.
#include "base64.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvo::trust {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Example {
  std::string_view plain;
  std::string_view encoded;
};

// RFC 4648 section 10.
constexpr Example kExamples[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, PublishedExamplesEncodeAndDecode) {
  for (const auto& e : kExamples) {
    EXPECT_EQ(base64_encode(bytes_of(e.plain)), e.encoded);
    const auto decoded = base64_decode(e.encoded);
    ASSERT_TRUE(decoded.has_value()) << e.encoded;
    EXPECT_EQ(*decoded, bytes_of(e.plain));
  }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
  Bytes data;
  for (int length = 0; length <= 300; ++length) {
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value()) << length;
    EXPECT_EQ(*back, data);
    data.push_back(static_cast<std::uint8_t>(length * 37 + 11));
  }
}

TEST(Base64, NonCanonicalOrForeignTextIsRefused) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding incomplete
      "Zm9vY",     // length not a multiple of 4
      "Zh==",      // unused low bits of the last character set
      "Zm9=",      // same, one pad
      "Z===",      // three pads
      "====",      // padding only
      "Zg==Zg==",  // padding before the end
      "Zm=v",      // pad inside a group
      "Zm9vYg=a",  // data after a pad
      "Zm9v\n",    // line feed
      " Zm9v",     // leading space
      "Zm9v ",     // trailing space
      "Zm-_",      // URL-safe alphabet
      "Zm9v\r\nYmFy", std::string_view("Zm\0v", 4),
  };
  for (const auto text : refused) {
    EXPECT_FALSE(base64_decode(text).has_value()) << '"' << text << '"';
  }
}

// Every final group with one or two pads: accepted exactly when the unused bits are zero, and then
// the decoded bytes encode back to the same text (so each byte string has one accepted text).
TEST(Base64, FinalGroupsAreAcceptedOnlyInCanonicalForm) {
  for (const char a : kAlphabet) {
    for (const char b : kAlphabet) {
      const auto b_value = kAlphabet.find(b);
      const std::string two = std::string{a, b} + "==";
      const auto decoded_two = base64_decode(two);
      EXPECT_EQ(decoded_two.has_value(), (b_value & 0x0f) == 0) << two;
      if (decoded_two) {
        EXPECT_EQ(base64_encode(*decoded_two), two);
      }
      for (const char c : {'A', 'B', 'C', 'D', 'E'}) {
        const auto c_value = kAlphabet.find(c);
        const std::string three = std::string{a, b, c} + "=";
        const auto decoded_three = base64_decode(three);
        EXPECT_EQ(decoded_three.has_value(), (c_value & 0x03) == 0) << three;
        if (decoded_three) {
          EXPECT_EQ(base64_encode(*decoded_three), three);
        }
      }
    }
  }
}

TEST(Base64, EveryByteOutsideTheAlphabetIsRefusedInEveryPosition) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (kAlphabet.find(c) != std::string_view::npos) {
      continue;
    }
    for (std::size_t position = 0; position < 4; ++position) {
      std::string text = "QUJD";
      text[position] = c;
      EXPECT_FALSE(base64_decode(text).has_value()) << "byte " << byte << " at " << position;
    }
  }
}

}  // namespace
}  // namespace orvo::trust
