// The tree's UTF-8/UTF-16 conversion: round trips of valid text, and every refusal it promises.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "helper/orvo_files.h"

namespace {

struct RoundTripRow {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

TEST(Text, ValidTextConvertsBothWays) {
  // The last row is U+1F3AE: less 0x10000 it leaves 0xF3AE, whose upper bits 0x3C give 0xD83C and
  // whose low ten bits 0x3AE give 0xDFAE.
  const std::vector<RoundTripRow> rows = {
      {"ASCII", "C:\\Users\\a\\AppData", L"C:\\Users\\a\\AppData"},
      {"two-byte sequence", "Z\xc3\xa4h", L"Z\u00e4h"},
      {"three-byte sequence", "\xe2\x82\xac", L"\u20ac"},
      {"surrogate pair", "\xf0\x9f\x8e\xae", L"\xd83c\xdfae"},
  };
  for (const RoundTripRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orvo::toWide(row.utf8), row.utf16);
    EXPECT_EQ(orvo::toUtf8(row.utf16), row.utf8);
  }
}

// The reason word `convert` threw, or "accepted".
template <class Convert>
std::string failureOf(Convert convert) {
  try {
    convert();
    // Wrongly accepted input thus fails the comparison with "encoding" instead of passing
    // silently. Exceptions of other types are not caught here.
    return "accepted";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

TEST(Text, InvalidOrEmptyTextIsRefusedWithEncoding) {
  // The overlong row carries payload bits 0 and 0x2F, a '/' that must be one byte. The last row
  // would decode to U+D800, a surrogate, which UTF-8 may not encode.
  const std::vector<std::pair<const char*, std::string>> utf8 = {
      {"empty", ""},
      {"lone continuation byte", "a\x80"},
      {"cut-off sequence", "\xc3"},
      {"overlong form of '/'", "\xc0\xaf"},
      {"byte 0xff", "\xff"},
      {"encoded surrogate", "\xed\xa0\x80"},
  };
  for (const auto& [name, text] : utf8) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { return orvo::toWide(text); }), "encoding");
  }
  const std::vector<std::pair<const char*, std::wstring>> utf16 = {
      {"empty", L""},
      {"lone high surrogate", std::wstring(1, wchar_t{0xd800})},
      {"lone low surrogate", L"a" + std::wstring(1, wchar_t{0xdc00})},
      {"swapped pair", std::wstring{wchar_t{0xdfae}, wchar_t{0xd83c}}},
  };
  for (const auto& [name, text] : utf16) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { return orvo::toUtf8(text); }), "encoding");
  }
}

}  // namespace
