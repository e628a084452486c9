// The command line's pieces and the handshake, in this process: which handle spellings and modes
// are taken, and which block the handshake accepts, with every refusal leaving the block's bytes
// as they were.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "helper/handshake.h"
#include "helper/test_fakes_win.h"
#include "orvo/mode.h"

namespace orvo::helper {
namespace {

using testing::MappedBlock;

// One spelling passed to parseHandle; an empty value means the text must be refused.
struct HandleRow {
  const char* name;
  const wchar_t* text;
  std::optional<std::uintptr_t> value;
};

TEST(Handshake, HandleArgumentsAreWholeNonZeroHexadecimalValues) {
  // The accepted spellings are those wcstoull itself skips or reads. A trailing space or the g in
  // 1g4 stops the parse early, so its end is not at the NUL. Sixteen digits still fit 64 bits,
  // while 1 followed by sixteen zeros is 2^64, one more than the largest value, and sets ERANGE.
  const std::vector<HandleRow> rows = {
      {"lower-case letters", L"1a4", 0x1a4},
      {"upper-case letters", L"1A4", 0x1a4},
      {"0x prefix", L"0x1a4", 0x1a4},
      {"leading white space", L" \t1a4", 0x1a4},
      {"plus sign", L"+1a4", 0x1a4},
      {"sixteen digits", L"ffffffffffffff00", 0xffffffffffffff00},
      {"empty", L"", std::nullopt},
      {"zero", L"0", std::nullopt},
      {"zeros with a prefix", L"0x0", std::nullopt},
      {"trailing space", L"1a4 ", std::nullopt},
      {"a character that is no digit", L"1g4", std::nullopt},
      {"decimal point", L"1.4", std::nullopt},
      {"seventeen digits overflow", L"10000000000000000", std::nullopt},
      {"white space only", L"  ", std::nullopt},
  };
  for (const HandleRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<HANDLE> parsed = parseHandle(row.text);
    // A mismatch must end the test here, because the comparison below dereferences the parsed
    // handle whenever the row has a value.
    ASSERT_EQ(parsed.has_value(), row.value.has_value());
    if (row.value) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(*parsed), *row.value);
    }
  }
}

TEST(Handshake, OnlyTheThreeModeWordsAreModes) {
  // The whole word counts: 00 and a padded 0 are refused although a number parser would read both
  // as zero, and so is a digit from another script.
  const std::vector<std::tuple<const char*, const wchar_t*, bool>> rows = {
      {"check", L"0", true},
      {"check through the framework", L"1", true},
      {"install", L"2", true},
      {"the next digit", L"3", false},
      {"empty", L"", false},
      {"two zeros", L"00", false},
      {"trailing space", L"0 ", false},
      {"leading space", L" 0", false},
      {"an Arabic-Indic one", L"\u0661", false},
      {"a word", L"install", false},
      {"a sign", L"-1", false},
  };
  for (const auto& [name, mode, valid] : rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(orvo::parseMode(mode).has_value(), valid);
  }
}

TEST(Handshake, HandlesAreMadeNonInheritableOrRefused) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(event, &flags));
  // The flag must be set beforehand, or finding it clear after the call would prove nothing.
  ASSERT_NE(flags & HANDLE_FLAG_INHERIT, 0u);

  EXPECT_TRUE(keepToThisProcess(event));
  ASSERT_TRUE(GetHandleInformation(event, &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  CloseHandle(event);

  // The value names no handle any more.
  EXPECT_FALSE(keepToThisProcess(event));
}

// One edit made to an otherwise acceptable block, and whether attach still takes it.
struct AttachRow {
  const char* name;
  std::function<void(orvo::ControlBlock&)> change;
  bool accepted;
};

TEST(Handshake, TheBlockMustCarryTheMagicTheSizeTheTokenAndALiveParent) {
  // Writing at index kTokenChars replaces the terminating NUL, so the bounded search finds none; a
  // zero one place earlier leaves a shorter text that no longer equals the token.
  const std::vector<AttachRow> rows = {
      {"as the parent set it up", [](orvo::ControlBlock&) {}, true},
      {"another magic", [](orvo::ControlBlock& b) { b.magic ^= 1; }, false},
      {"another size", [](orvo::ControlBlock& b) { b.size += 1; }, false},
      {"a token one character off", [](orvo::ControlBlock& b) { b.token[10] ^= 1; }, false},
      {"a token without its NUL", [](orvo::ControlBlock& b) { b.token[orvo::kTokenChars] = 'a'; },
       false},
      {"a token one character short",
       [](orvo::ControlBlock& b) { b.token[orvo::kTokenChars - 1] = 0; }, false},
      {"an empty token", [](orvo::ControlBlock& b) { std::memset(b.token, 0, sizeof b.token); },
       false},
      {"closed by the parent", [](orvo::ControlBlock& b) { orvo::markClosed(&b); }, false},
      {"not ready yet", [](orvo::ControlBlock& b) { b.ready = 0; }, false},
      {"another parent's id", [](orvo::ControlBlock& b) { b.parentId += 4; }, false},
      {"another creation time of the parent", [](orvo::ControlBlock& b) { b.parentCreated += 1; },
       false},
  };
  for (const AttachRow& row : rows) {
    SCOPED_TRACE(row.name);
    MappedBlock mapped;
    row.change(mapped.block());
    // The snapshot is taken after the row's own edit, so the final comparison shows only what
    // attach wrote.
    const std::vector<unsigned char> before = testing::bytesOf(mapped.block());
    Context context;
    // This process plays its own parent: it is running, so the liveness test can pass for the
    // unchanged block.
    context.parent = GetCurrentProcess();

    EXPECT_EQ(attach(context, mapped.mapping()), row.accepted);

    // attach stores the view before testing it, so the pointer is set for refused rows too.
    EXPECT_NE(context.block, nullptr);
    EXPECT_EQ(testing::bytesOf(mapped.block()), before);
  }
}

TEST(Handshake, AMappingHandleThatNamesNoMappingIsRefused) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  Context context;
  context.parent = GetCurrentProcess();
  // An event handle is valid but cannot be mapped, so attach returns before it assigns the block.
  EXPECT_FALSE(attach(context, event));
  EXPECT_EQ(context.block, nullptr);
  CloseHandle(event);
}

}  // namespace
}  // namespace orvo::helper
