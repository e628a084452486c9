// Writing to the shared control block (helper/orvo_shared.h): orvo::emit and publishProgress,
// alone (the floor) and while another thread takes the block's lock as the parent does when it
// reads the block (lock, copy count, events and progress, unlock): either without pause (the worst
// case) or once per millisecond (a parent polling). A writer that finds the lock taken sleeps 1 ms
// before its next attempt, which is what bounds the contended figures.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "orvo/block.h"

namespace orvo::bench {
namespace {

enum Parent : int { kNoParent = 0, kParentWithoutPause = 1, kParentPolling = 2 };

// The parent's read of the block.
void parent_read(Shared* shared) {
  if (!acquireLock(shared)) {
    return;
  }
  std::int32_t count = shared->count;
  Event events[kMaxEvents];
  Progress progress;
  std::memcpy(events, shared->events, sizeof events);
  std::memcpy(&progress, &shared->progress, sizeof progress);
  releaseLock(shared);
  benchmark::DoNotOptimize(count);
  benchmark::DoNotOptimize(events);
  benchmark::DoNotOptimize(progress);
}

class ParentThread {
 public:
  ParentThread(Shared* shared, int mode) {
    if (mode == kNoParent) {
      return;
    }
    thread_ = std::thread([this, shared, mode] {
      while (!stop_.load()) {
        parent_read(shared);
        if (mode == kParentPolling) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
  }
  ~ParentThread() {
    stop_.store(true);
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  ParentThread(const ParentThread&) = delete;
  ParentThread& operator=(const ParentThread&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::unique_ptr<Shared> new_block() {
  auto shared = std::make_unique<Shared>();
  std::memset(shared.get(), 0, sizeof(Shared));
  shared->magic = kSharedMagic;
  shared->size = kSharedSize;
  return shared;
}

void BM_Emit(benchmark::State& state) {
  const auto shared = new_block();
  const ParentThread parent(shared.get(), static_cast<int>(state.range(0)));
  std::int64_t emitted = 0;
  for (auto _ : state) {
    emit(shared.get(), kStateAvailable, kDetailVerified, "0.1.241", "241");
    // The block holds 32 records; start over before it is full, under the lock as any writer.
    if (++emitted % static_cast<std::int64_t>(kMaxEvents) == 0 && acquireLock(shared.get())) {
      shared->count = 0;
      releaseLock(shared.get());
    }
  }
}
BENCHMARK(BM_Emit)
    ->ArgName("parent")
    ->Arg(kNoParent)
    ->Arg(kParentWithoutPause)
    ->Arg(kParentPolling)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_PublishProgress(benchmark::State& state) {
  const auto shared = new_block();
  emit(shared.get(), kStateDownloading, kDetailVerified, "0.1.241", "241");  // switches it on
  const ParentThread parent(shared.get(), static_cast<int>(state.range(0)));
  std::uint64_t received = 0;
  for (auto _ : state) {
    publishProgress(shared.get(), ++received, 0, kProgressKindDownload);
  }
  if (shared->progress.valid != 1) {
    state.SkipWithError("a report was refused");
  }
}
BENCHMARK(BM_PublishProgress)
    ->ArgName("parent")
    ->Arg(kNoParent)
    ->Arg(kParentWithoutPause)
    ->Arg(kParentPolling)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace orvo::bench
