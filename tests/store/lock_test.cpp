// The store's lock across processes: a second process is refused at once while one holds it, and
// the lock ends with the holding process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "child_process.h"
#include "store.h"

namespace orvo::trust {
namespace {

using testing::ChildProcess;
using testing::TempDir;

// Waits (up to about a minute) until the signal directory holds an entry; its name, or "".
std::string wait_for_signal(const TempDir& signals) {
  for (int i = 0; i < 6000; ++i) {
    const auto entries = signals.entries();
    if (!entries.empty()) {
      return *entries.begin();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

std::string holder() {
  return testing::build_tree_path(ORVO_LOCK_HOLDER);
}

TEST(StoreLockAcrossProcesses, AnotherProcessHoldingTheLockMakesThisOneBusyUntilItEnds) {
  TempDir state;
  TempDir signals;
  ChildProcess child(holder(), {state.str(), signals.str()});
  ASSERT_EQ(wait_for_signal(signals), "held");

  const auto refused = TrustStore::open(state.str());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::state_busy);

  signals.write("release", "");
  EXPECT_EQ(child.wait().code, 0);
  EXPECT_TRUE(TrustStore::open(state.str())) << "the lock outlived the process that held it";
}

TEST(StoreLockAcrossProcesses, ThisProcessHoldingTheLockMakesAnotherOneBusy) {
  TempDir state;
  TempDir signals;
  const auto store = TrustStore::open(state.str());
  ASSERT_TRUE(store);
  ChildProcess child(holder(), {state.str(), signals.str()});
  EXPECT_EQ(child.wait().code, 3);
  EXPECT_EQ(signals.entries(), std::set<std::string>{"refused-state_busy"});
}

}  // namespace
}  // namespace orvo::trust
