// Races: several worker processes verify and revalidate in one state directory at the same time,
// each for a fixed number of rounds (see worker.cpp, race mode, for what each worker checks after
// every call: only success, state_busy, or rollback_rejected for a catalog the state has moved
// past; every state seen a chain state; sequence never lower; identities never lost). Afterwards
// the directory holds one chain state, the marker and the lock file, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "child_process.h"
#include "release_chain.h"
#include "trust_limits.h"

namespace orvo::robustness {
namespace {

using orvo::testing::ChildExit;
using orvo::testing::ChildProcess;
using orvo::testing::TempDir;

#ifdef _WIN32
constexpr unsigned kWorkers = 3;
constexpr unsigned kRounds = 30;
constexpr int kPauseMicroseconds = 30'000;
#else
constexpr unsigned kWorkers = 4;
constexpr unsigned kRounds = 150;
constexpr int kPauseMicroseconds = 4'000;
#endif

TEST(Races, WorkersVerifyingAndRevalidatingInOneDirectoryNeverSeeTheStateGoBack) {
  const ReleaseChain chain;
  const TempDir state;
  const TempDir catalogs;
  const TempDir reports;
  // Every round accepts at most one new catalog, so the chain never runs past this.
  const std::uint64_t highest = kWorkers * kRounds + 1;
  chain.write_catalogs(catalogs.path(), 1, highest);

  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (unsigned i = 0; i < kWorkers; ++i) {
    workers.push_back(std::make_unique<ChildProcess>(
        testing::build_tree_path(ORVO_ROBUSTNESS_WORKER),
        std::vector<std::string>{"race", state.str(), catalogs.str(), std::to_string(i),
                                 std::to_string(kRounds), std::to_string(kPauseMicroseconds),
                                 reports.file(std::to_string(i))}));
  }
  for (unsigned i = 0; i < kWorkers; ++i) {
    const ChildExit exit = workers[i]->wait();
    EXPECT_FALSE(exit.killed);
    EXPECT_EQ(exit.code, 0) << "worker " << i << " saw a breach (its message is above)";
  }
  for (unsigned i = 0; i < kWorkers; ++i) {
    const auto report = read_file(reports.path() / std::to_string(i));
    std::printf("worker %u: %s\n", i, report ? report->c_str() : "no report");
  }

  const DirectoryView last = view(state.path());
  EXPECT_TRUE(last.unexpected.empty());
  EXPECT_TRUE(last.temporaries.empty()) << "a temporary file was left behind";
  EXPECT_TRUE(last.lock);
  ASSERT_TRUE(last.state.has_value());
  const auto sequence = chain.sequence_of(*last.state, highest);
  ASSERT_TRUE(sequence.has_value()) << last.state->substr(0, 300);
  EXPECT_GE(*sequence, 1u);
  EXPECT_EQ(last.marker, std::string(trust::kInitializedContent));
}

}  // namespace
}  // namespace orvo::robustness
