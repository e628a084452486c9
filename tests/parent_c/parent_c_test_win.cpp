// The C interface through the real DLL, under Wine:
//  - snapshots: a block prepared byte by byte (through the handle's C++ block) and what a read
//    through the C interface makes of it: which records, every text byte, every progress field;
//  - the lock: a busy lock is a status, never a changed snapshot, and a lock left by an ended
//    child (tests/shared/child_protocol.h) is taken over, while a running child keeps it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_protocol.h"
#include "child_variable_win.h"
#include "parent/orvo_parent_c.h"
#include "parent/parent_c_handles_win.h"

#include <windows.h>

#include "start_retry_win.h"

namespace {

namespace child = orvo::test_child;
using child::ChildVariable;

constexpr std::uint32_t kForever = 0xFFFFFFFFu;

const std::string kToken(child::kToken);

// A block of the child's token, freed with the test.
class CBlock {
 public:
  CBlock() {
    orvo_parent_error error;
    status_ = orvo_parent_block_create(kToken.c_str(), &block_, &error);
  }
  ~CBlock() { (void)orvo_parent_block_free(block_); }
  CBlock(const CBlock&) = delete;
  CBlock& operator=(const CBlock&) = delete;
  int status() const { return status_; }
  orvo_parent_block* get() const { return block_; }
  orvo::Shared* shared() const { return block_->block.shared(); }

 private:
  orvo_parent_block* block_ = nullptr;
  int status_ = ORVO_PARENT_INTERNAL_ERROR;
};

orvo::Event record(const char* state, const char* detail, const std::string& version,
                   const std::string& build) {
  orvo::Event event;
  std::memset(&event, 0, sizeof event);
  std::strcpy(event.state, state);
  std::strcpy(event.detail, detail);
  std::strcpy(event.version, version.c_str());
  std::strcpy(event.build, build.c_str());
  return event;
}

// The longest texts a record carries: a 64-character version and the largest build.
const orvo::Event kLongest =
    record("available", "verified", "1.2.3-" + std::string(58, 'a'), "9007199254740991");
const orvo::Event kError = record("error", "catalog_rejected", "", "");
const orvo::Event kUnknownState = record("postponed", "verified", "", "");
const orvo::Event kBadDetail = record("error", "Catalog_Rejected", "", "");
const orvo::Event kBadBuild = record("available", "verified", "1.0.0", "0042");

struct SnapshotCase {
  const char* name;
  std::vector<orvo::Event> slots;  // written from slot 0
  std::int32_t count;              // the block's count
  std::vector<std::size_t> read;   // the slots the read must return, in order
  std::int32_t blockCount;
};

void PrintTo(const SnapshotCase& c, std::ostream* out) {
  *out << c.name;
}

const std::vector<SnapshotCase> kSnapshotCases = {
    {"LongestTextsWhole", {kLongest, kError}, 2, {0, 1}, 2},
    {"RecordsThatFailTheCheckAreSkipped",
     {kError, kUnknownState, kLongest, kBadDetail, kBadBuild},
     5,
     {0, 2},
     5},
    {"SlotsBeyondTheCountAreNotRecords", {kError, kLongest}, 1, {0}, 1},
    {"NegativeCountIsNoRecord", {kError}, -1, {}, 0},
    {"CountAboveTheSlotsReadsThirtyTwo", std::vector<orvo::Event>(orvo::kMaxEvents, kError),
     static_cast<std::int32_t>(orvo::kMaxEvents) + 5,
     [] {
       std::vector<std::size_t> all;
       for (std::size_t i = 0; i < orvo::kMaxEvents; ++i) {
         all.push_back(i);
       }
       return all;
     }(),
     static_cast<std::int32_t>(orvo::kMaxEvents)},
};

class CSnapshot : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(CSnapshot, HoldsTheAcceptedRecordsAndTheProgressArea) {
  const SnapshotCase& c = GetParam();
  const CBlock block;
  ASSERT_EQ(block.status(), ORVO_PARENT_OK);
  orvo::Shared* shared = block.shared();
  for (std::size_t i = 0; i < c.slots.size(); ++i) {
    shared->events[i] = c.slots[i];
  }
  shared->count = c.count;
  // Eight different values, so that a field copied into another's place shows.
  shared->progress = {11, 22, 33, 44, 5, 6, 7, 8};

  static orvo_parent_snapshot snapshot;
  std::memset(&snapshot, 0x5A, sizeof snapshot);
  orvo_parent_error error;
  ASSERT_EQ(orvo_parent_block_read(block.get(), &snapshot, &error), ORVO_PARENT_OK);

  EXPECT_EQ(snapshot.block_count, c.blockCount);
  ASSERT_EQ(snapshot.event_count, static_cast<std::int32_t>(c.read.size()));
  for (std::size_t i = 0; i < c.read.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const orvo::Event& from = c.slots[c.read[i]];
    const orvo_parent_event& got = snapshot.events[i];
    EXPECT_EQ(std::memcmp(got.state, from.state, sizeof got.state), 0) << got.state;
    EXPECT_EQ(std::memcmp(got.detail, from.detail, sizeof got.detail), 0) << got.detail;
    EXPECT_EQ(std::memcmp(got.version, from.version, sizeof got.version), 0) << got.version;
    EXPECT_EQ(std::memcmp(got.build, from.build, sizeof got.build), 0) << got.build;
  }
  // The unused record slots are cleared, not left as they were.
  const orvo_parent_event zero{};
  for (std::size_t i = c.read.size(); i < orvo::kMaxEvents; ++i) {
    EXPECT_EQ(std::memcmp(&snapshot.events[i], &zero, sizeof zero), 0) << "slot " << i;
  }
  EXPECT_EQ(snapshot.progress.received, 11u);
  EXPECT_EQ(snapshot.progress.total, 22u);
  EXPECT_EQ(snapshot.progress.last_received, 33u);
  EXPECT_EQ(snapshot.progress.last_total, 44u);
  EXPECT_EQ(snapshot.progress.active, 5);
  EXPECT_EQ(snapshot.progress.reported, 6);
  EXPECT_EQ(snapshot.progress.valid, 7);
  EXPECT_EQ(snapshot.progress.seen, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, CSnapshot, ::testing::ValuesIn(kSnapshotCases),
                         [](const ::testing::TestParamInfo<SnapshotCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(CLock, BusyLockIsAStatusAndLeavesTheSnapshotAlone) {
  const CBlock block;
  ASSERT_EQ(block.status(), ORVO_PARENT_OK);
  block.shared()->events[0] = kError;
  block.shared()->count = 1;
  ASSERT_TRUE(orvo::acquireLock(block.shared()));

  static orvo_parent_snapshot snapshot;
  std::memset(&snapshot, 0x5A, sizeof snapshot);
  orvo_parent_error error;
  EXPECT_EQ(orvo_parent_block_read(block.get(), &snapshot, &error), ORVO_PARENT_BUSY);
  EXPECT_EQ(error.call[0], '\0');
  const auto* bytes = reinterpret_cast<const unsigned char*>(&snapshot);
  EXPECT_EQ(std::count(bytes, bytes + sizeof snapshot, 0x5A), static_cast<long>(sizeof snapshot))
      << "a busy read wrote into the snapshot";
  EXPECT_EQ(orvo_parent_block_close(block.get(), &error), ORVO_PARENT_BUSY);
  EXPECT_NE(block.shared()->closed, 0) << "closed is set even when the lock stays busy";

  orvo::releaseLock(block.shared());
  EXPECT_EQ(orvo_parent_block_read(block.get(), &snapshot, &error), ORVO_PARENT_OK);
  EXPECT_EQ(snapshot.event_count, 1);
  EXPECT_EQ(orvo_parent_block_close(block.get(), &error), ORVO_PARENT_OK);
}

// ---------------------------------------------------------------------------------------------
// Two processes: the child program of the shared-block tests, started through the C interface.

std::string childPath() {
  std::string path = "Z:";
  for (const char c : std::string(ORVO_SHARED_CHILD)) {
    path += c == '/' ? '\\' : c;
  }
  return path;
}

// A started child, freed with the test. Starts again when Wine fails the start inside its own
// start-up, as every harness here does.
class CHelper {
 public:
  explicit CHelper(orvo_parent_block* block) {
    orvo_parent_error error;
    const std::string path = childPath();
    status_ = static_cast<int>(
        orvo::testing::startRetryingWineStartupFailure("the child", [&]() -> unsigned long {
          const int status = orvo_parent_helper_start(block, path.c_str(), ORVO_PARENT_MODE_CHECK,
                                                      &helper_, &error);
          if (status == ORVO_PARENT_WINDOWS_ERROR &&
              std::strcmp(error.call, "CreateProcessW") == 0) {
            return error.code;
          }
          return static_cast<unsigned long>(status);
        }));
  }
  ~CHelper() { (void)orvo_parent_helper_free(helper_); }
  CHelper(const CHelper&) = delete;
  CHelper& operator=(const CHelper&) = delete;
  int status() const { return status_; }
  const orvo_parent_helper* get() const { return helper_; }

  // The exit code once the child has ended within `milliseconds`, else -1.
  long long wait(std::uint32_t milliseconds) const {
    std::uint32_t code = 0;
    orvo_parent_error error;
    return orvo_parent_helper_wait(helper_, milliseconds, &code, &error) == ORVO_PARENT_OK
               ? static_cast<long long>(code)
               : -1;
  }

 private:
  orvo_parent_helper* helper_ = nullptr;
  int status_ = ORVO_PARENT_INTERNAL_ERROR;
};

// The final read of a child that ended holding the lock: the records it counted, and not the one
// it had started.
void expectLockedRecords(orvo_parent_block* block) {
  static orvo_parent_snapshot snapshot;
  orvo_parent_error error;
  ASSERT_EQ(orvo_parent_block_read(block, &snapshot, &error), ORVO_PARENT_OK);
  EXPECT_EQ(snapshot.block_count, child::kLockedRecords);
  ASSERT_EQ(snapshot.event_count, child::kLockedRecords);
  for (int i = 0; i < child::kLockedRecords; ++i) {
    EXPECT_STREQ(snapshot.events[i].state, "downloading") << "record " << i;
    EXPECT_STREQ(snapshot.events[i].version, child::streamVersion(i).c_str()) << "record " << i;
    EXPECT_STREQ(snapshot.events[i].build, child::streamBuild(i).c_str()) << "record " << i;
  }
}

TEST(CTwoProcesses, LockLeftByAnEndedChildIsTakenOver) {
  const ChildVariable lock(child::kLockVariable, child::kLockAndExit);
  const CBlock block;
  ASSERT_EQ(block.status(), ORVO_PARENT_OK);
  const CHelper helper(block.get());
  ASSERT_EQ(helper.status(), 0);
  EXPECT_EQ(helper.wait(kForever), child::kExitLockHeld);

  static orvo_parent_snapshot snapshot;
  orvo_parent_error error;
  std::int32_t exited = -1;
  ASSERT_EQ(orvo_parent_block_exited(block.get(), &exited, &error), ORVO_PARENT_OK);
  EXPECT_EQ(exited, 0);
  EXPECT_EQ(orvo_parent_block_read(block.get(), &snapshot, &error), ORVO_PARENT_BUSY);

  ASSERT_EQ(orvo_parent_block_take_over_lock(block.get(), helper.get(), &error), ORVO_PARENT_OK);
  expectLockedRecords(block.get());
  EXPECT_EQ(orvo_parent_block_close(block.get(), &error), ORVO_PARENT_OK);
}

TEST(CTwoProcesses, LockHeldByARunningChildIsNotTakenOver) {
  const ChildVariable lock(child::kLockVariable, child::kLockAndStay);
  const CBlock block;
  ASSERT_EQ(block.status(), ORVO_PARENT_OK);
  const CHelper helper(block.get());
  ASSERT_EQ(helper.status(), 0);

  static orvo_parent_snapshot snapshot;
  orvo_parent_error error;
  // Reads succeed until the child holds the lock for good.
  while (orvo_parent_block_read(block.get(), &snapshot, &error) == ORVO_PARENT_OK) {
    ASSERT_EQ(helper.wait(0), -1) << "the child ended before holding the lock";
  }
  EXPECT_EQ(orvo_parent_block_take_over_lock(block.get(), helper.get(), &error),
            ORVO_PARENT_RUNNING);
  EXPECT_EQ(orvo_parent_block_read(block.get(), &snapshot, &error), ORVO_PARENT_BUSY)
      << "the lock was taken from a running child";
  EXPECT_EQ(helper.wait(0), -1);

  // The lock round trip fails; `closed` ends the child all the same.
  EXPECT_EQ(orvo_parent_block_close(block.get(), &error), ORVO_PARENT_BUSY);
  EXPECT_EQ(helper.wait(kForever), child::kExitLockHeld);
  ASSERT_EQ(orvo_parent_block_take_over_lock(block.get(), helper.get(), &error), ORVO_PARENT_OK);
  expectLockedRecords(block.get());
}

// A block created where a freed one lay is another block: the freed block's helper, ended, is
// refused on it with INVALID_ARGUMENT, and the lock that the new block's running helper holds stays
// taken. Whether the allocator gave the new block the freed block's address is reported, not
// required: the refusal must hold either way.
TEST(CTwoProcesses, HelperOfAFreedBlockIsRefusedOnTheNextBlock) {
  orvo_parent_error error;
  orvo_parent_block* freed = nullptr;
  ASSERT_EQ(orvo_parent_block_create(kToken.c_str(), &freed, &error), ORVO_PARENT_OK);
  const auto* freedAddress = reinterpret_cast<const void*>(freed);
  const CHelper earlier(freed);
  ASSERT_EQ(earlier.status(), 0);
  EXPECT_EQ(earlier.wait(kForever), child::kExitDone);
  (void)orvo_parent_block_free(freed);

  const CBlock block;
  ASSERT_EQ(block.status(), ORVO_PARENT_OK);
  const bool reused = reinterpret_cast<const void*>(block.get()) == freedAddress;
  std::printf("the new block %s the freed block's address\n", reused ? "has" : "does not have");
  ::testing::Test::RecordProperty("address_reused", reused ? "yes" : "no");

  const ChildVariable lock(child::kLockVariable, child::kLockAndStay);
  const CHelper current(block.get());
  ASSERT_EQ(current.status(), 0);
  static orvo_parent_snapshot snapshot;
  while (orvo_parent_block_read(block.get(), &snapshot, &error) == ORVO_PARENT_OK) {
    ASSERT_EQ(current.wait(0), -1) << "the child ended before holding the lock";
  }

  EXPECT_EQ(orvo_parent_block_take_over_lock(block.get(), earlier.get(), &error),
            ORVO_PARENT_INVALID_ARGUMENT);
  EXPECT_STREQ(error.call, "orvo_parent_block_take_over_lock");
  EXPECT_EQ(block.shared()->lock, 1) << "the running helper's lock was released";

  // Control: the block's own helper, once ended, frees the lock.
  EXPECT_EQ(orvo_parent_block_close(block.get(), &error), ORVO_PARENT_BUSY);
  EXPECT_EQ(current.wait(kForever), child::kExitLockHeld);
  ASSERT_EQ(orvo_parent_block_take_over_lock(block.get(), current.get(), &error), ORVO_PARENT_OK);
  expectLockedRecords(block.get());
}

// Only a path that no current folder or drive completes reaches CreateProcessW; each refused form
// beside an accepted one. The accepted paths name no program: their start fails in CreateProcessW.
struct CPathRow {
  const char* path;
  bool accepted;
  const char* why;
};

const CPathRow kCPathRows[] = {
    {"C:\\orvo-no-such-directory\\helper.exe", true, "a drive path"},
    {"orvo_updater_helper.exe", false, "a bare file name"},
    {"bin\\orvo_updater_helper.exe", false, "a relative path"},
    {"C:orvo_updater_helper.exe", false, "drive-relative"},
    {"\\orvo-no-such-directory\\helper.exe", false, "rooted without a drive"},
    {"C:/orvo-no-such-directory/helper.exe", false, "forward slashes"},
    {"\\\\?\\C:\\orvo-no-such-directory\\helper.exe", true, "a long drive path"},
    {"\\\\.\\C:\\orvo-no-such-directory\\helper.exe", false, "a device path"},
    {"\\\\orvo-no-such-server\\share\\helper.exe", true, "a UNC path"},
    {"\\\\orvo-no-such-server\\helper.exe", false, "a UNC path without a share"},
};

TEST(CStart, RefusesAPathThatACurrentFolderOrDriveCompletes) {
  for (const CPathRow& row : kCPathRows) {
    SCOPED_TRACE(row.why);
    const CBlock block;
    ASSERT_EQ(block.status(), ORVO_PARENT_OK);
    orvo_parent_helper* helper = nullptr;
    orvo_parent_error error;
    const int status =
        orvo_parent_helper_start(block.get(), row.path, ORVO_PARENT_MODE_CHECK, &helper, &error);
    EXPECT_EQ(helper, nullptr);
    if (row.accepted) {
      EXPECT_EQ(status, ORVO_PARENT_WINDOWS_ERROR);
      EXPECT_STREQ(error.call, "CreateProcessW");
    } else {
      EXPECT_EQ(status, ORVO_PARENT_INVALID_ARGUMENT);
      EXPECT_STREQ(error.call, "orvo_parent_helper_start");
    }
  }
}

}  // namespace
