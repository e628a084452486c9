// The peak memory of verifying the largest catalog (131,072 bytes) against the largest state
// (4,096 identities): a probe process (memory_probe.cpp) reads its inputs, notes its peak resident
// size, verifies once and notes it again. Reported: the process's peak before and after the
// verification, and their difference, what the verification itself needed at its highest.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "inputs.h"
#include "trust_limits.h"

extern char** environ;

namespace orvo::bench {
namespace {

struct Peaks {
  long before = -1;  // KiB
  long after = -1;
};

Peaks probe() {
  const ScratchDirectory state;
  state.write(trust::kStateFile, largest_state());
  state.write(trust::kInitializedFile, trust::kInitializedContent);
  const ScratchDirectory files;
  const Bytes& catalog = largest_catalog();
  files.write("catalog.json", std::string(catalog.begin(), catalog.end()));
  files.write("policy.json", policy_json());

  std::vector<std::string> arguments = {
      ORVO_BENCH_PROBE, state.str(), (files.path() / "catalog.json").string(),
      (files.path() / "policy.json").string(), (files.path() / "report").string()};
  std::vector<char*> argv;
  for (auto& a : arguments) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, ORVO_BENCH_PROBE, nullptr, nullptr, argv.data(), environ) != 0) {
    return {};
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {};
  }
  Peaks peaks;
  std::ifstream(files.path() / "report") >> peaks.before >> peaks.after;
  return peaks;
}

void BM_PeakMemoryLargest(benchmark::State& state) {
  Peaks peaks;
  for (auto _ : state) {
    peaks = probe();
  }
  if (peaks.before < 0 || peaks.after < 0) {
    state.SkipWithError("the probe failed");
    return;
  }
  state.counters["before_KiB"] = static_cast<double>(peaks.before);
  state.counters["peak_KiB"] = static_cast<double>(peaks.after);
  state.counters["verification_KiB"] = static_cast<double>(peaks.after - peaks.before);
}
BENCHMARK(BM_PeakMemoryLargest)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orvo::bench
