// Two processes verify and revalidate in one state directory at the same time: every call either
// succeeds or finds the lock taken (state_busy), and "state.json" always reads back as a valid
// state, never a partial one.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "catalog_fixture.h"
#include "documents.h"
#include "offer.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::CatalogFixture;
using testing::TempDir;
using testing::to_bytes;

constexpr int kRounds = 150;

// Exit codes of a worker.
constexpr int kWorkerOk = 0;
constexpr int kWorkerUnexpected = 1;  // a result other than success or state_busy
constexpr int kWorkerTornState = 2;   // state.json did not read as the expected state

// True when state.json reads as a state of this lane that accepted the catalog's sequence.
bool state_sound(const TempDir& dir, const CatalogFixture& f) {
  std::string text;
  try {
    text = dir.read(kStateFile);
  } catch (...) {
    return false;
  }
  const auto state = read_state(to_bytes(text));
  return state && state->sequence == f.payload.sequence && state->identities.size() == 1 &&
         state->identities.front().release_id == f.payload.release_id;
}

// Verifies (the revalidating worker: until it holds an offer, then revalidates it) for kRounds
// rounds. Which worker gets through how often is up to the scheduler; the counts are written to
// "worker-<index>.txt" beside the state directory for the record, not checked.
int worker(const TempDir& dir, const TempDir& notes, const CatalogFixture& f, int index) {
  const bool revalidating = index == 1;
  std::optional<VerifiedOffer> offer;
  int successes = 0;
  int busy = 0;
  int revalidations = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::uint64_t now = f.now + static_cast<std::uint64_t>(round);
    Status result = Ok{};
    const bool revalidation = revalidating && offer.has_value();
    if (revalidation) {
      result = offer->revalidate(now);
    } else {
      auto store = TrustStore::open(dir.str());
      if (!store) {
        result = store.error();
      } else {
        auto verified = store.value().verify(f.catalog(), f.policy, now);
        if (verified) {
          offer = std::move(verified.value());
        } else {
          result = verified.error();
        }
      }
    }
    if (!result && result.error() != Error::state_busy) {
      std::fprintf(stderr, "round %d: %s\n", round,
                   std::string(error_name(result.error())).c_str());
      return kWorkerUnexpected;
    }
    if (result) {
      ++successes;
      revalidations += revalidation ? 1 : 0;
    } else {
      ++busy;
    }
    // Once any call succeeded, the state file exists; it must read whole whenever it is looked at.
    if ((successes > 0 || std::filesystem::exists(dir.file(kStateFile))) && !state_sound(dir, f)) {
      return kWorkerTornState;
    }
    std::this_thread::yield();
  }
  notes.write("worker-" + std::to_string(index) + ".txt",
              std::to_string(successes) + " successes, " + std::to_string(revalidations) +
                  " of them revalidations, " + std::to_string(busy) + " busy");
  return kWorkerOk;
}

TEST(StoreConcurrency, TwoProcessesEitherSucceedOrFindTheLockTaken) {
  const CatalogFixture f;
  TempDir dir;
  TempDir notes;
  pid_t children[2] = {};
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      _exit(worker(dir, notes, f, i));
    }
    children[i] = pid;
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kWorkerOk);
  }
  for (const auto& name : notes.entries()) {
    std::printf("%s: %s\n", name.c_str(), notes.read(name).c_str());
  }
  // One of the two got through at least once: a busy result means the other held the lock.
  EXPECT_TRUE(state_sound(dir, f));
  EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
  EXPECT_EQ(dir.entries(), (std::set<std::string>{std::string(kLockFile), std::string(kStateFile),
                                                  std::string(kInitializedFile)}))
      << "a temporary file was left behind";
}

}  // namespace
}  // namespace orvo::trust
