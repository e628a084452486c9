// Crash safety: a worker process verifying and revalidating a chain of catalogs in one state
// directory is stopped at a random moment (SIGKILL natively, TerminateProcess on Windows), many
// times. After every stop:
//  - "state.json" is absent only while nothing was ever accepted; otherwise it is byte for byte one
//    of the states the chain passes through, never behind the one seen after the previous stop;
//  - "initialized" is absent (the stop fell between the first write of "state.json" and the marker)
//    or holds exactly its tag: the marker is created whole under its name or not at all, so the
//    partly written marker that would lock the directory in invalid_state cannot occur;
//  - nothing else is left but the lock file and temporary files of stopped workers;
//  - the next verification, in this process, succeeds and leaves the next chain state and the
//    marker: a stop never costs more than the verification it interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "child_process.h"
#include "orvo_update_trust.h"
#include "release_chain.h"
#include "trust_limits.h"

namespace orvo::robustness {
namespace {

using orvo::testing::ChildExit;
using orvo::testing::ChildProcess;
using orvo::testing::TempDir;

#ifdef _WIN32
// Under Wine a process start costs a few hundred milliseconds: fewer rounds.
constexpr int kRounds = 12;
#else
constexpr int kRounds = 40;
#endif
constexpr std::uint64_t kAhead = 60;  // catalogs a worker may get through in one round
// Calibration: a worker's start is timed alone and with this many catalogs; the stops then fall
// anywhere from its start to well past the last of that many verifications.
constexpr std::uint64_t kCalibrationCatalogs = 4;

std::string worker_program() {
  return testing::build_tree_path(ORVO_ROBUSTNESS_WORKER);
}

// The process id in a temporary file name ".state-<pid>-<n>.tmp".
std::uint32_t temporary_owner(const std::string& name) {
  return static_cast<std::uint32_t>(std::stoul(name.substr(trust::kTempPrefix.size())));
}

using Clock = std::chrono::steady_clock;

std::string describe(const DirectoryView& v) {
  std::string out = "the directory holds";
  out += v.state ? " state.json (" + std::to_string(v.state->size()) + " bytes)" : " no state.json";
  out += v.marker ? ", initialized" : ", no initialized";
  out += v.lock ? ", state.lock" : "";
  for (const auto& name : v.temporaries) {
    out += ", " + name;
  }
  for (const auto& name : v.unexpected) {
    out += ", unexpected " + name;
  }
  return out;
}

// How long a worker runs through `count` catalogs (0: its start and end alone), in a directory of
// its own. Used only to place the stops, never checked.
std::chrono::microseconds worker_time(const ReleaseChain& chain, std::uint64_t count) {
  const TempDir scratch;
  const TempDir some;
  chain.write_catalogs(some.path(), 1, count);
  const auto start = Clock::now();
  ChildProcess worker(worker_program(), {"chain", scratch.str(), some.str(), "1"});
  const ChildExit exit = worker.wait();
  EXPECT_EQ(exit.code, 0);
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
}

TEST(CrashSafety, AStopMidVerificationLeavesTheOldOrTheNewStateAndRecovers) {
  const ReleaseChain chain;
  const TempDir state;
  const TempDir catalogs;
  const auto start_only = worker_time(chain, 0);
  const auto with_catalogs = worker_time(chain, kCalibrationCatalogs);
  const auto busy = std::max(with_catalogs - start_only, std::chrono::microseconds(1));
  std::random_device entropy;
  const unsigned seed = entropy();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(start_only.count() * 3 / 4,
                                                 (start_only + busy * 3 / 2).count());
  std::printf(
      "random seed %u; a worker starts in %lld us and verifies and revalidates %llu "
      "catalogs in %lld us more\n",
      seed, static_cast<long long>(start_only.count()),
      static_cast<unsigned long long>(kCalibrationCatalogs), static_cast<long long>(busy.count()));

  std::uint64_t current = 0;  // the chain state the directory holds
  std::set<std::uint32_t> stopped;
  int advanced = 0;
  int ended_alone = 0;
  int marker_missing = 0;
  for (int round = 0; round < kRounds; ++round) {
    chain.write_catalogs(catalogs.path(), current + 1, current + kAhead);
    ChildProcess worker(worker_program(),
                        {"chain", state.str(), catalogs.str(), std::to_string(current + 1)});
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    worker.kill();
    const ChildExit exit = worker.wait();
    if (exit.killed) {
      stopped.insert(worker.id());
    } else {
      ASSERT_EQ(exit.code, 0) << "round " << round << ": the worker failed on its own";
      ++ended_alone;
    }

    const DirectoryView after_stop = view(state.path());
    ASSERT_TRUE(after_stop.unexpected.empty())
        << "round " << round << ": " << describe(after_stop) << "\nafter the worker (pid "
        << worker.id() << ") was stopped";
    if (after_stop.state) {
      const auto sequence = chain.sequence_of(*after_stop.state, current + kAhead);
      ASSERT_TRUE(sequence.has_value())
          << "round " << round << ": state.json is neither the old nor a new state:\n"
          << after_stop.state->substr(0, 300);
      ASSERT_GE(*sequence, current) << "round " << round;
      advanced += *sequence > current ? 1 : 0;
      current = *sequence;
    } else {
      ASSERT_EQ(current, 0u) << "round " << round << ": state.json was lost; "
                             << describe(after_stop);
      ASSERT_FALSE(after_stop.marker.has_value())
          << "round " << round << ": state.json was lost after it was first written; "
          << describe(after_stop);
    }
    if (after_stop.marker) {
      ASSERT_EQ(*after_stop.marker, trust::kInitializedContent) << "round " << round;
    } else {
      ++marker_missing;
    }
    for (const std::string& name : after_stop.temporaries) {
      ASSERT_TRUE(stopped.count(temporary_owner(name)) == 1)
          << name << " was left by a process that was not stopped";
    }

    // The next verification after the stop succeeds.
    const auto catalog = read_file(catalogs.path() / (std::to_string(current + 1) + ".json"));
    ASSERT_TRUE(catalog.has_value());
    const std::string directory = state.str();
    const std::string& policy = chain.policy_json();
    OrvoVerifiedOffer* offer = nullptr;
    EXPECT_EQ(orvo_update_trust_verify(
                  reinterpret_cast<const std::uint8_t*>(catalog->data()), catalog->size(),
                  reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
                  reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(),
                  ReleaseChain::now(current + 1), &offer),
              0)
        << "round " << round << ": the verification after the stop failed; "
        << describe(view(state.path()));
    ASSERT_NE(offer, nullptr);
    orvo_update_trust_offer_free(offer);
    ++current;
    const DirectoryView recovered = view(state.path());
    ASSERT_EQ(recovered.state, chain.state_text(current, ReleaseChain::now(current)));
    ASSERT_EQ(recovered.marker, std::string(trust::kInitializedContent));
  }
  const DirectoryView last = view(state.path());
  std::printf(
      "%d stops: the state had moved on at %d of them, the worker had ended by itself in %d, "
      "\"initialized\" was missing after %d; %zu temporary files of stopped workers left; "
      "final sequence %llu\n",
      kRounds, advanced, ended_alone, marker_missing, last.temporaries.size(),
      static_cast<unsigned long long>(current));
}

}  // namespace
}  // namespace orvo::robustness
