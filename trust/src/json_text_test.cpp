// plain_prefix against its byte-by-byte definition: every byte value at every position of texts
// long enough to fill two words and a tail, in both kinds.
#include "json_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvo::trust {
namespace {

std::size_t by_definition(const std::vector<std::uint8_t>& text, Plain kind) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t b = text[i];
    if (b < 0x20 || b == '"' || b == '\\' || (kind == Plain::ascii_only && b >= 0x80)) {
      return i;
    }
  }
  return text.size();
}

TEST(PlainPrefix, StopsAtTheFirstByteAJsonStringCannotHoldAsItIs) {
  struct Kind {
    std::string_view name;
    Plain kind;
  };
  const Kind kinds[] = {{"any UTF-8", Plain::any_utf8}, {"ASCII only", Plain::ascii_only}};
  for (const Kind& k : kinds) {
    for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 16u, 19u}) {
      for (std::size_t at = 0; at < size; ++at) {
        for (int value = 0; value < 256; ++value) {
          std::vector<std::uint8_t> text(size, 'a');
          text[at] = static_cast<std::uint8_t>(value);
          if (at + 1 < size) {
            text[at + 1] = '"';  // a later stop never hides an earlier one
          }
          SCOPED_TRACE(std::string(k.name) + ", size " + std::to_string(size) + ", byte " +
                       std::to_string(value) + " at " + std::to_string(at));
          ASSERT_EQ(plain_prefix(text.data(), text.size(), k.kind), by_definition(text, k.kind));
        }
      }
    }
  }
}

TEST(PlainPrefix, AWholeTextWithoutStopsRunsToItsEnd) {
  const std::string text = "https://example.com/\x7f\xc3\xa9-\xf0\x9f\x98\x80 and more text";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(plain_prefix(bytes, text.size(), Plain::any_utf8), text.size());
  EXPECT_EQ(plain_prefix(bytes, text.size(), Plain::ascii_only), text.find('\xc3'));
}

}  // namespace
}  // namespace orvo::trust
