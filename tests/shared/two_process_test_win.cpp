// Two real processes: the parent client starts the child program (child_protocol.h) on a block
// and reads it under the lock while the child writes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "child_protocol.h"
#include "child_variable_win.h"
#include "parent/orvo_parent.h"

#include <windows.h>

#include "helper_start_win.h"

namespace {

namespace child = orvo::test_child;
using child::ChildVariable;
using orvo::Event;
using orvo::Progress;
using orvo::parent::Block;
using orvo::parent::HelperProcess;
using orvo::parent::Mode;
using orvo::parent::Snapshot;

constexpr unsigned long kForever = INFINITE;

// The child program lies beside this test program.
std::wstring childPath() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/") + 1) + child::kProgramName;
}

Event streamRecord(int i) {
  Event record;
  std::memset(&record, 0, sizeof record);
  std::strcpy(record.state, orvo::kStateDownloading);
  std::strcpy(record.detail, orvo::kDetailVerified);
  std::strcpy(record.version, child::streamVersion(i).c_str());
  std::strcpy(record.build, child::streamBuild(i).c_str());
  return record;
}

bool sameBytes(const void* a, const void* b, std::size_t size) {
  return std::memcmp(a, b, size) == 0;
}

// What is wrong with one snapshot of a streaming child, given the one before; empty when fine.
std::string checkStream(const Snapshot& now, const Snapshot& before) {
  if (now.count < before.count || now.count > static_cast<std::int32_t>(orvo::kMaxEvents)) {
    return "count went from " + std::to_string(before.count) + " to " + std::to_string(now.count);
  }
  for (std::int32_t i = 0; i < now.count; ++i) {
    const Event expected = streamRecord(i);
    if (!sameBytes(&now.events[i], &expected, sizeof expected) ||
        !orvo::eventValid(now.events[i])) {
      return "record " + std::to_string(i) + " lost or torn";
    }
  }
  const Event zero{};
  for (std::size_t i = static_cast<std::size_t>(now.count); i < orvo::kMaxEvents; ++i) {
    if (!sameBytes(&now.events[i], &zero, sizeof zero)) {
      return "record " + std::to_string(i) + " written beyond count";
    }
  }
  const Progress& p = now.progress;
  const bool coherent = p.valid == 1 ? p.received == p.lastReceived && p.total == p.lastTotal &&
                                           p.total == child::kStreamTotal &&
                                           p.received <= p.total && p.seen == 1
                                     : p.received == 0 && p.total == 0 && p.seen == 0;
  if (!coherent || p.lastReceived < before.progress.lastReceived) {
    return "progress torn or moving back: received " + std::to_string(p.received) + " total " +
           std::to_string(p.total) + " last " + std::to_string(p.lastReceived) + " valid " +
           std::to_string(p.valid);
  }
  return {};
}

// Holds the lock the way a parent does, lets the writer run, and compares the records and the
// progress area before and after: nothing may change while the lock is held. Empty when nothing
// changed, or when the lock was busy.
std::string checkHeld(orvo::Shared* shared) {
  if (!orvo::acquireLock(shared)) {
    return {};
  }
  Event events[orvo::kMaxEvents];
  Progress progress;
  std::memcpy(events, shared->events, sizeof events);
  std::memcpy(&progress, &shared->progress, sizeof progress);
  const std::int32_t count = shared->count;
  // Give the writer the processor while the lock is held: with a working lock it waits.
  Sleep(1);
  // Another process may write here only if the lock failed: force fresh loads.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const bool changed = shared->count != count ||
                       !sameBytes(&progress, &shared->progress, sizeof progress) ||
                       !sameBytes(events, shared->events, sizeof events);
  orvo::releaseLock(shared);
  return changed ? "the block changed while the parent held the lock" : "";
}

class TwoProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = childPath();
    ASSERT_NE(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES)
        << "child program missing beside the test";
  }
  std::wstring path_;
};

TEST_F(TwoProcesses, StreamedRecordsAndProgressArriveWhole) {
  Block block{child::kToken};
  const auto helper = orvo::testing::startHelper(block, path_, Mode::check);

  Snapshot last;
  std::string failure;
  int snapshots = 0;
  int partial = 0;  // snapshots taken while the child was still writing
  std::optional<unsigned long> code;
  while (failure.empty()) {
    code = helper->wait(0);  // read once more after the end is seen
    if (const auto now = block.read()) {
      ++snapshots;
      failure = checkStream(*now, last);
      if (now->count < static_cast<std::int32_t>(orvo::kMaxEvents) || now->progress.active == 1) {
        ++partial;
      }
      last = *now;
    }
    if (failure.empty() && snapshots % 4 == 0) {
      failure = checkHeld(block.shared());
    }
    if (code.has_value()) {
      break;
    }
  }
  if (!code.has_value()) {
    code = helper->wait(kForever);
  }
  std::printf("snapshots: %d, of which %d while the child wrote\n", snapshots, partial);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(*code, static_cast<unsigned long>(child::kExitDone));
  EXPECT_TRUE(block.exited());

  const auto final = block.read();
  ASSERT_TRUE(final.has_value());
  EXPECT_EQ(final->count, static_cast<std::int32_t>(orvo::kMaxEvents));
  EXPECT_EQ(checkStream(*final, *final), "");
  EXPECT_EQ(final->progress.received, child::kStreamTotal);
  EXPECT_EQ(final->progress.total, child::kStreamTotal);
  EXPECT_EQ(final->progress.valid, 1);
  EXPECT_EQ(final->progress.active, 0);  // the dropped "ready" record still switched it off
  EXPECT_EQ(final->progress.reported, 0);
}

TEST_F(TwoProcesses, CloseStopsTheWriterAndFreezesTheBlock) {
  Block block{child::kToken};
  const auto helper = orvo::testing::startHelper(block, path_, Mode::framework);
  // Wait until the child has written a record and an accepted report.
  for (;;) {
    const auto now = block.read();
    if (now && now->count > 0 && now->progress.seen == 1) {
      break;
    }
    ASSERT_FALSE(helper->wait(0).has_value()) << "the child ended before writing";
  }
  ASSERT_TRUE(block.close());
  const auto atClose = block.read();
  ASSERT_TRUE(atClose.has_value());

  const auto code = helper->wait(kForever);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, static_cast<unsigned long>(child::kExitDone));
  EXPECT_TRUE(block.exited());
  const auto atEnd = block.read();
  ASSERT_TRUE(atEnd.has_value());
  EXPECT_EQ(atEnd->count, atClose->count);
  EXPECT_TRUE(sameBytes(atEnd->events, atClose->events, sizeof atEnd->events));
  EXPECT_TRUE(sameBytes(&atEnd->progress, &atClose->progress, sizeof atEnd->progress));
}

TEST_F(TwoProcesses, UnknownTokenIsRefusedWithoutTouchingTheBlock) {
  Block block{child::kOtherToken};
  const auto helper = orvo::testing::startHelper(block, path_, Mode::check);
  const auto code = helper->wait(kForever);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, static_cast<unsigned long>(child::kExitToken));
  EXPECT_FALSE(block.exited());
  const auto snapshot = block.read();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->count, 0);
  const Progress zero{};
  EXPECT_TRUE(sameBytes(&snapshot->progress, &zero, sizeof zero));
}

TEST_F(TwoProcesses, ClosedBeforeTheStartIsRefusedAsAbsentParent) {
  Block block{child::kToken};
  block.close();
  const auto helper = orvo::testing::startHelper(block, path_, Mode::check);
  EXPECT_EQ(helper->wait(kForever), std::optional<unsigned long>(child::kExitParent));
  EXPECT_FALSE(block.exited());
}

TEST_F(TwoProcesses, OnlyTheTwoHandlesAreInherited) {
  // An inheritable event of the parent that the child must not receive.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const HANDLE event = CreateEventW(&inheritable, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  wchar_t hexValue[32];
  std::swprintf(hexValue, 32, L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(event)));
  ASSERT_TRUE(SetEnvironmentVariableW(child::kProbeVariable, hexValue));

  Block block{child::kToken};
  std::optional<unsigned long> code;
  {
    const auto helper = orvo::testing::startHelper(block, path_, Mode::install);
    code = helper->wait(kForever);
  }
  SetEnvironmentVariableW(child::kProbeVariable, nullptr);
  const bool leaked = WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  CloseHandle(event);

  EXPECT_EQ(code, std::optional<unsigned long>(child::kExitDone));
  EXPECT_TRUE(block.exited());
  EXPECT_FALSE(leaked) << "the child received a handle outside the list";
}

// What a final read must show of a child that ended holding the lock: the records it counted,
// whole, and the one it had started, in its slot but not stored.
void expectFinalRecords(const Snapshot& final) {
  EXPECT_EQ(final.count, child::kLockedRecords);
  ASSERT_EQ(final.stored().size(), static_cast<std::size_t>(child::kLockedRecords));
  for (int i = 0; i < child::kLockedRecords; ++i) {
    const Event expected = streamRecord(i);
    EXPECT_TRUE(sameBytes(&final.stored()[static_cast<std::size_t>(i)], &expected, sizeof expected))
        << "record " << i;
  }
  const Event zero{};
  EXPECT_FALSE(sameBytes(&final.events[child::kLockedRecords], &zero, sizeof zero))
      << "the child's started record is missing from its slot";
}

TEST_F(TwoProcesses, LockLeftByAnEndedHelperIsTakenOverAndTheFinalRecordsRead) {
  const ChildVariable lock(child::kLockVariable, child::kLockAndExit);
  Block block{child::kToken};
  const auto helper = orvo::testing::startHelper(block, path_, Mode::check);
  EXPECT_EQ(helper->wait(kForever), std::optional<unsigned long>(child::kExitLockHeld));
  EXPECT_FALSE(block.exited());
  EXPECT_FALSE(block.read().has_value()) << "the ended child's lock should still be taken";

  // Only the helper started on this block counts.
  Block other{child::kToken};
  ASSERT_TRUE(orvo::acquireLock(other.shared()));
  EXPECT_THROW(other.takeOverLock(*helper), std::invalid_argument);
  EXPECT_EQ(other.shared()->lock, 1);
  orvo::releaseLock(other.shared());

  ASSERT_TRUE(block.takeOverLock(*helper));
  const auto final = block.read();
  ASSERT_TRUE(final.has_value());
  expectFinalRecords(*final);
  EXPECT_TRUE(block.close());
  EXPECT_TRUE(block.takeOverLock(*helper));  // again: the lock is free and stays free
  EXPECT_TRUE(block.read().has_value());
}

TEST_F(TwoProcesses, LockHeldByARunningHelperIsNotTakenOver) {
  const ChildVariable lock(child::kLockVariable, child::kLockAndStay);
  Block block{child::kToken};
  const auto helper = orvo::testing::startHelper(block, path_, Mode::check);
  // Reads succeed until the child holds the lock for good.
  while (block.read().has_value()) {
    ASSERT_FALSE(helper->wait(0).has_value()) << "the child ended before holding the lock";
  }

  EXPECT_FALSE(block.takeOverLock(*helper));
  EXPECT_FALSE(block.read().has_value()) << "the lock was taken from a running helper";
  EXPECT_EQ(block.shared()->lock, 1);
  EXPECT_FALSE(helper->wait(0).has_value());

  EXPECT_FALSE(block.close());  // the lock round trip fails; `closed` ends the child
  EXPECT_EQ(helper->wait(kForever), std::optional<unsigned long>(child::kExitLockHeld));
  ASSERT_TRUE(block.takeOverLock(*helper));
  const auto final = block.read();
  ASSERT_TRUE(final.has_value());
  expectFinalRecords(*final);
}

// A block created in the storage of a destroyed one is another block: the first block's helper,
// ended, is refused on it, and the lock the second block's running helper holds stays taken.
TEST_F(TwoProcesses, HelperOfADestroyedBlockIsRefusedOnABlockInItsStorage) {
  std::optional<Block> storage;
  storage.emplace(child::kToken);
  const Block* first = &*storage;
  const auto earlier = orvo::testing::startHelper(*storage, path_, Mode::install);
  ASSERT_EQ(earlier->wait(kForever), std::optional<unsigned long>(child::kExitDone));

  storage.emplace(child::kToken);
  ASSERT_EQ(&*storage, first) << "std::optional keeps its storage";
  const ChildVariable lock(child::kLockVariable, child::kLockAndStay);
  const auto current = orvo::testing::startHelper(*storage, path_, Mode::check);
  while (storage->read().has_value()) {
    ASSERT_FALSE(current->wait(0).has_value()) << "the child ended before holding the lock";
  }

  EXPECT_THROW(storage->takeOverLock(*earlier), std::invalid_argument);
  EXPECT_EQ(storage->shared()->lock, 1) << "the running helper's lock was released";
  EXPECT_FALSE(storage->read().has_value());

  // Control: the block's own helper, once ended, frees the lock.
  EXPECT_FALSE(storage->close());
  EXPECT_EQ(current->wait(kForever), std::optional<unsigned long>(child::kExitLockHeld));
  ASSERT_TRUE(storage->takeOverLock(*current));
  const auto final = storage->read();
  ASSERT_TRUE(final.has_value());
  expectFinalRecords(*final);
}

TEST_F(TwoProcesses, OneHelperPerBlock) {
  Block block{child::kToken};
  {
    const auto helper = orvo::testing::startHelper(block, path_, Mode::install);
    EXPECT_EQ(helper->wait(kForever), std::optional<unsigned long>(child::kExitDone));
  }
  EXPECT_THROW(HelperProcess(block, path_, Mode::install), std::logic_error);
  // By its own name too, which the C interface turns into ORVO_PARENT_ALREADY_STARTED.
  EXPECT_THROW(HelperProcess(block, path_, Mode::install), orvo::parent::HelperAlreadyStarted);
}

}  // namespace
