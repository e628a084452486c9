// The parent client inside one process: the block it creates, snapshots, closing, the helper's
// command line and how failures are reported.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_protocol.h"
#include "parent/orvo_parent.h"

#include <windows.h>

namespace {

using orvo::parent::Block;
using orvo::parent::HelperProcess;
using orvo::parent::Mode;
using orvo::parent::WindowsError;

// A std::string copy of the 64-character token, so that the tests can cut, extend and change it.
const std::string kToken(orvo::test_child::kToken);

TEST(ParentBlock, RefusesATokenOfTheWrongForm) {
  // The right token with one change each: too short, too long, an upper-case letter, a letter
  // beyond f, a NUL, a blank.
  auto changed = [](std::size_t position, char c) {
    std::string token = kToken;
    token[position] = c;
    return token;
  };
  // The lengths 63 and 65 enclose the right one. The changed tokens all keep 64 characters, the
  // one with the NUL included, so only a look at each character can refuse them.
  const std::vector<std::string> tokens = {
      "",
      kToken.substr(0, 63),
      kToken + "0",
      changed(0, 'A'),
      changed(5, 'g'),
      changed(63, '\0'),
      changed(10, ' '),
  };
  for (const std::string& token : tokens) {
    // The braces matter: `Block(token);` as a statement would declare a variable named token
    // instead of building a block from the string.
    EXPECT_THROW(Block{token}, std::invalid_argument) << "'" << token << "'";
  }
}

// Checks the fields one by one, then clears them in a copy and expects nothing else to be set. A
// field that Block newly fills must be cleared in that copy too, or the last comparison fails.
TEST(ParentBlock, IsCreatedAsTheHandshakeExpects) {
  Block block(kToken);
  const orvo::Shared* shared = block.shared();
  EXPECT_EQ(shared->magic, orvo::kSharedMagic);
  EXPECT_EQ(shared->size, orvo::kSharedSize);
  EXPECT_EQ(shared->parentId, GetCurrentProcessId());
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
  ULARGE_INTEGER creation;
  creation.LowPart = created.dwLowDateTime;
  creation.HighPart = created.dwHighDateTime;
  EXPECT_EQ(shared->parentCreated, creation.QuadPart);
  // Reading all kTokenBytes, not just up to the NUL, pins the field's size as well: 64 characters
  // and one terminator.
  EXPECT_EQ(std::string(shared->token, orvo::kTokenBytes), kToken + std::string(1, '\0'));
  EXPECT_EQ(shared->ready, 1);

  // Every other byte, reserved gaps included, is zero.
  orvo::Shared rest;
  // memcpy takes the padding bytes along, which a plain struct assignment need not do, and the
  // comparison below looks at them too.
  std::memcpy(&rest, shared, sizeof rest);
  rest.magic = 0;
  rest.size = 0;
  rest.parentId = 0;
  rest.parentCreated = 0;
  std::memset(rest.token, 0, sizeof rest.token);
  rest.ready = 0;
  const std::vector<unsigned char> zero(sizeof rest, 0);
  EXPECT_EQ(std::memcmp(&rest, zero.data(), sizeof rest), 0);
}

// Plays the helper and the parent on one thread: emit and publishProgress write to the block
// directly, and read() has to return the same bytes.
TEST(ParentBlock, ReadCopiesRecordsAndProgressUnderTheLock) {
  Block block(kToken);
  orvo::Shared* shared = block.shared();
  orvo::emit(shared, "downloading", "verified", "2.0.0", "9");
  orvo::publishProgress(shared, 10, 100, orvo::kProgressKindDownload);
  orvo::emit(shared, "downloading", "verified", "2.0.0", "9");

  const auto snapshot = block.read();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->count, 2);
  ASSERT_EQ(snapshot->stored().size(), 2u);
  EXPECT_EQ(std::memcmp(snapshot->events, shared->events, sizeof snapshot->events), 0);
  EXPECT_EQ(std::memcmp(&snapshot->progress, &shared->progress, sizeof snapshot->progress), 0);
  EXPECT_EQ(snapshot->progress.received, 10u);
  // read() takes the lock itself, so it must have given it back by now.
  EXPECT_EQ(shared->lock, 0);
  EXPECT_EQ(shared->count, 2);  // reading consumes nothing

  ASSERT_TRUE(orvo::acquireLock(shared));  // the helper holds the lock
  // read() gives up with an empty result when it cannot get the lock; it neither hangs nor returns
  // a copy that may be half written.
  EXPECT_FALSE(block.read().has_value());
  // The emits and reads below need the lock free again.
  orvo::releaseLock(shared);

  // A count outside 0..32 never widens the stored range beyond the 32 slots (all filled here).
  while (shared->count < static_cast<std::int32_t>(orvo::kMaxEvents)) {
    orvo::emit(shared, "downloading", "verified", "2.0.0", "9");
  }
  // With 32 valid records in place, validation removes none, so the sizes show the clamping alone:
  // 40 gives 32 and -3 gives 0. The snapshot's own count still carries the raw number.
  for (const auto& [count, expected] : {std::pair{40, 32u}, std::pair{-3, 0u}}) {
    shared->count = count;
    const auto odd = block.read();
    ASSERT_TRUE(odd.has_value());
    EXPECT_EQ(odd->count, count);
    EXPECT_EQ(odd->stored().size(), expected);
  }
}

// The snapshot offers two views of the same data: `events` and `count` as they stand in the block,
// and stored() with the records that fail validation left out.
TEST(ParentBlock, ReadSkipsStoredRecordsThatFailValidation) {
  Block block(kToken);
  orvo::Shared* shared = block.shared();
  orvo::emit(shared, "available", "verified", "2.0.0", "9");
  // Slot 1 counted but not a record the helper would store: an unknown state word.
  std::strcpy(shared->events[1].state, "bogus");
  // Raising the count by hand makes slot 1 look written, so the next emit goes to slot 2 and
  // leaves the bad record between two good ones.
  shared->count = 2;
  orvo::emit(shared, "ready", "verified", "2.0.0", "9");

  const auto snapshot = block.read();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->count, 3);
  EXPECT_STREQ(snapshot->events[1].state, "bogus");  // the slots are copied as they are
  // Three records are counted and two returned, so an index into stored() is not a slot number:
  // "ready" is entry 1 here but sits in slot 2.
  ASSERT_EQ(snapshot->stored().size(), 2u);
  EXPECT_STREQ(snapshot->stored()[0].state, "available");
  EXPECT_STREQ(snapshot->stored()[1].state, "ready");
}

TEST(ParentBlock, CloseStopsFurtherWrites) {
  Block block(kToken);
  orvo::Shared* shared = block.shared();
  orvo::emit(shared, "downloading", "verified", "2.0.0", "9");
  EXPECT_FALSE(block.exited());
  EXPECT_EQ(block.handoff(), orvo::kHandoffNone);

  // True means that close() also got the lock after setting `closed`, so a writer that held it has
  // finished.
  EXPECT_TRUE(block.close());
  EXPECT_EQ(orvo::readClosed(shared), 1);
  orvo::emit(shared, "error", "check_failed", "", "");
  orvo::publishProgress(shared, 10, 0, orvo::kProgressKindDownload);
  // Both calls above were ignored: the one record from before closing remains, and no progress was
  // ever reported.
  EXPECT_EQ(shared->count, 1);
  EXPECT_EQ(shared->progress.reported, 0);

  // A second block is needed, as the first is already closed. Holding its lock stands for a helper
  // in the middle of a write.
  Block busy(kToken);
  ASSERT_TRUE(orvo::acquireLock(busy.shared()));
  EXPECT_FALSE(busy.close());  // the round trip failed, `closed` is set all the same
  EXPECT_EQ(orvo::readClosed(busy.shared()), 1);
  orvo::releaseLock(busy.shared());
}

// The handle values are made up, since they are only printed: 0x2B0 becomes "2b0", in lower case
// and without a prefix, as the child's base-16 parser reads it. The last word is the mode's
// number: check 0, framework 1, install 2.
TEST(ParentLaunch, CommandLineFormat) {
  const auto mapping = reinterpret_cast<void*>(std::uintptr_t{0x1a4});
  const auto parent = reinterpret_cast<void*>(std::uintptr_t{0x2B0});
  EXPECT_EQ(orvo::parent::helperCommandLine(L"C:\\Program Files\\Game\\helper.exe", mapping, parent,
                                            Mode::install),
            L"\"C:\\Program Files\\Game\\helper.exe\" 1a4 2b0 2");
  EXPECT_EQ(orvo::parent::helperCommandLine(L"h.exe", mapping, parent, Mode::check),
            L"\"h.exe\" 1a4 2b0 0");
  EXPECT_EQ(orvo::parent::helperCommandLine(L"h.exe", mapping, parent, Mode::framework),
            L"\"h.exe\" 1a4 2b0 1");

  // Each path would spoil the quoted program name: an inner quote ends it early, a final backslash
  // escapes the closing quote, and a NUL cuts the line short. The explicit length 10 keeps that
  // NUL, at which the string would otherwise end.
  const std::vector<std::wstring> paths = {L"", L"C:\\a\"b.exe", L"C:\\dir\\",
                                           std::wstring(L"C:\\a\0b.exe", 10)};
  for (const std::wstring& path : paths) {
    EXPECT_THROW(orvo::parent::helperCommandLine(path, mapping, parent, Mode::check),
                 std::invalid_argument);
  }
  // 3 is the first number past the named modes; the cast gets it past the compiler, so the check
  // has to happen at run time.
  EXPECT_THROW(orvo::parent::helperCommandLine(L"h.exe", mapping, parent, static_cast<Mode>(3)),
               std::invalid_argument);
}

TEST(ParentLaunch, FailedStartNamesTheCallAndItsError) {
  Block block(kToken);
  try {
    HelperProcess helper(block, L"C:\\orvo-no-such-directory\\helper.exe", Mode::check);
    FAIL() << "a missing program started";
  } catch (const WindowsError& error) {
    EXPECT_STREQ(error.call(), "CreateProcessW");
    // Which of the two codes Windows gives for a missing folder is left open; the message is then
    // built from the code received.
    EXPECT_TRUE(error.code() == ERROR_FILE_NOT_FOUND || error.code() == ERROR_PATH_NOT_FOUND)
        << error.code();
    EXPECT_EQ(std::string(error.what()),
              "CreateProcessW failed (error " + std::to_string(error.code()) + ")");
  }
  // Bad arguments arrive as std::invalid_argument and failed Windows calls as WindowsError, so a
  // caller can tell the two apart.
  EXPECT_THROW(HelperProcess(block, L"h.exe", static_cast<Mode>(7)), std::invalid_argument);
}

// Only a path that no current folder or drive completes reaches CreateProcessW: each refused form
// beside an accepted one of the same kind. The accepted paths name no program, so their start
// fails in CreateProcessW, after the check.
struct PathRow {
  const wchar_t* path;
  // True if the path passes the check and reaches CreateProcessW, not if a program starts.
  bool accepted;
  // Shown through SCOPED_TRACE when the row fails.
  const char* why;
};

// Neighbouring rows often differ in one character: "C:\" is a full path, while "C:" followed by a
// name depends on the drive's current folder. An accepted row added here must name no existing
// program, because a successful start counts as a failure.
const PathRow kPathRows[] = {
    {L"C:\\orvo-no-such-directory\\helper.exe", true, "a drive path"},
    {L"orvo_updater_helper.exe", false, "a bare file name: the current folder"},
    {L"bin\\orvo_updater_helper.exe", false, "a relative path"},
    {L".\\orvo_updater_helper.exe", false, "a path from the current folder"},
    {L"..\\orvo_updater_helper.exe", false, "a path from the current folder's parent"},
    {L"C:orvo_updater_helper.exe", false, "drive-relative: the drive's current folder"},
    {L"C:bin\\orvo_updater_helper.exe", false, "drive-relative with a folder"},
    {L"\\orvo-no-such-directory\\helper.exe", false, "rooted: the current drive"},
    {L"C:/orvo-no-such-directory/helper.exe", false, "forward slashes"},
    {L"C:\\orvo-no-such-directory/helper.exe", false, "one forward slash"},
    {L"//orvo-no-such-server/share/helper.exe", false, "a UNC path with forward slashes"},
    {L"\\\\?\\C:\\orvo-no-such-directory\\helper.exe", true, "a long drive path"},
    {L"\\\\?\\orvo_updater_helper.exe", false, "the long prefix before a relative name"},
    {L"\\\\?\\C:orvo_updater_helper.exe", false, "the long prefix before a drive-relative name"},
    {L"\\\\.\\C:\\orvo-no-such-directory\\helper.exe", false, "a device path"},
    {L"\\\\orvo-no-such-server\\share\\helper.exe", true, "a UNC path"},
    {L"\\\\?\\UNC\\orvo-no-such-server\\share\\helper.exe", true, "a long UNC path"},
    {L"\\\\orvo-no-such-server\\helper.exe", false, "a UNC path without a share"},
    {L"\\\\\\share\\helper.exe", false, "a UNC path without a server"},
    {L"\\\\orvo-no-such-server\\\\helper.exe", false, "a UNC path with an empty share"},
    {L"1:\\orvo-no-such-directory\\helper.exe", false, "a drive that is no letter"},
};

TEST(ParentLaunch, RefusesAPathThatACurrentFolderOrDriveCompletes) {
  for (const PathRow& row : kPathRows) {
    SCOPED_TRACE(row.why);
    Block block(kToken);
    try {
      HelperProcess helper(block, row.path, Mode::check);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "a program started from a path that names none";
    } catch (const std::invalid_argument&) {
      // The exception's type tells how far the start got: this one means that the path was
      // refused, WindowsError that it passed the check.
      EXPECT_FALSE(row.accepted) << "an accepted path was refused";
    } catch (const WindowsError& error) {
      EXPECT_TRUE(row.accepted) << "a refused path reached " << error.call();
      // Pinning the call keeps a failure in an earlier Windows call from passing as an accepted
      // path.
      EXPECT_STREQ(error.call(), "CreateProcessW");
    }
  }
}

}  // namespace
