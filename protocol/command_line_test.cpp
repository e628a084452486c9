// The helper's command line as the parent writes it: each row gives the executable, the two
// handle values and the mode, and the exact line (a literal: the format is what a helper already
// installed at a studio parses), or none for a mode outside the three.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvo/command_line.h"
#include "orvo/exit_code.h"

namespace {

using orvo::Mode;

struct HandleRow {
  const char* name;
  std::uint64_t value;
  std::wstring_view argument;
};

const HandleRow kHandleRows[] = {
    {"zero", 0, L"0"},
    {"one digit", 0x4, L"4"},
    {"a typical handle", 0x2a8, L"2a8"},
    {"every digit letter", 0xabcdef, L"abcdef"},
    {"thirty-two bits", 0xffffffff, L"ffffffff"},
    {"a power of sixteen", 0x100000000, L"100000000"},
    {"sixty-four bits", 0xffffffffffffffff, L"ffffffffffffffff"},
    {"pseudo-handle of the current process", static_cast<std::uint64_t>(-1), L"ffffffffffffffff"},
};

TEST(HelperCommandLine, HandlesAreLowerCaseHexWithoutPrefix) {
  for (const HandleRow& row : kHandleRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orvo::handleArgument(row.value), std::wstring(row.argument));
  }
}

struct LineRow {
  const char* name;
  std::wstring_view executable;
  std::uint64_t mapping;
  std::uint64_t parent;
  Mode mode;
  std::optional<std::wstring> line;
};

const LineRow kLineRows[] = {
    {"check", L"C:\\Game\\orvo_updater_helper.exe", 0x1c4, 0x1c8, Mode::check,
     L"\"C:\\Game\\orvo_updater_helper.exe\" 1c4 1c8 0"},
    {"framework", L"C:\\Game\\orvo_updater_helper.exe", 0x10, 0x2f0, Mode::framework,
     L"\"C:\\Game\\orvo_updater_helper.exe\" 10 2f0 1"},
    {"install", L"\\\\server\\share\\helper.exe", 0xfffe0000a0, 0x8, Mode::install,
     L"\"\\\\server\\share\\helper.exe\" fffe0000a0 8 2"},
    {"path with blanks", L"C:\\Program Files\\Game\\helper.exe", 0x4, 0x8, Mode::check,
     L"\"C:\\Program Files\\Game\\helper.exe\" 4 8 0"},
    {"mode outside the three", L"C:\\Game\\helper.exe", 0x4, 0x8, static_cast<Mode>(3),
     std::nullopt},
};

TEST(HelperCommandLine, QuotedPathHandlesAndModeWord) {
  for (const LineRow& row : kLineRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(orvo::commandLine(row.executable, row.mapping, row.parent, row.mode), row.line);
  }
}

// The positions the helper reads, and the exit codes a game sees: values a shipped helper and
// game already agree on.
TEST(HelperCommandLine, ArgumentPositionsAndExitCodes) {
  EXPECT_EQ(orvo::kArgumentCount, 4);
  EXPECT_EQ(orvo::kMappingArgument, 1);
  EXPECT_EQ(orvo::kParentArgument, 2);
  EXPECT_EQ(orvo::kModeArgument, 3);
  EXPECT_EQ(orvo::kExitDone, 0);
  EXPECT_EQ(orvo::kExitRefused, 2);
}

}  // namespace
