// The mode's words as the parent and the helper exchange them: each row is one command-line text
// and the mode it names, or none; the words are the wire format, so the rows spell them as
// literals and do not derive them from the table under test.
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvo/mode.h"

namespace {

using orvo::Mode;

struct ParseRow {
  const char* name;
  std::wstring_view text;
  std::optional<Mode> mode;
};

const ParseRow kParseRows[] = {
    {"check", L"0", Mode::check},
    {"framework", L"1", Mode::framework},
    {"install", L"2", Mode::install},
    {"empty", L"", std::nullopt},
    {"next number", L"3", std::nullopt},
    {"negative", L"-1", std::nullopt},
    {"leading zero", L"00", std::nullopt},
    {"leading blank", L" 0", std::nullopt},
    {"trailing blank", L"1 ", std::nullopt},
    {"plus sign", L"+2", std::nullopt},
    {"enumerator name", L"check", std::nullopt},
    {"hexadecimal", L"0x2", std::nullopt},
    {"embedded NUL", std::wstring_view(L"0\0", 2), std::nullopt},
};

TEST(ModeWords, ParseTakesExactlyTheThreeWords) {
  for (const ParseRow& row : kParseRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orvo::parseMode(row.text), row.mode);
  }
}

struct WordRow {
  Mode mode;
  std::wstring_view word;
  bool framework;
};

const WordRow kWordRows[] = {
    {Mode::check, L"0", false},
    {Mode::framework, L"1", true},
    {Mode::install, L"2", true},
};

TEST(ModeWords, EachModeHasItsWordAndParsesBack) {
  for (const WordRow& row : kWordRows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    EXPECT_EQ(orvo::modeWord(row.mode), std::optional<std::wstring_view>(row.word));
    EXPECT_EQ(orvo::parseMode(row.word), std::optional<Mode>(row.mode));
    EXPECT_EQ(orvo::runsFramework(row.mode), row.framework);
  }
  EXPECT_EQ(std::size(orvo::kModeWords), std::size(kWordRows));
}

TEST(ModeWords, ValuesOutsideTheThreeHaveNoWord) {
  for (const int value : {-1, 3, 48, 0x7fffffff}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(orvo::modeWord(static_cast<Mode>(value)), std::nullopt);
  }
}

}  // namespace
