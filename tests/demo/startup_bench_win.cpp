// Start-up measurement (not a test): how long the helper takes in mode "0" from its start to its
// final event, beside how long Wine takes to start and end a program that does nothing, measured
// alternately in the same run by the same parent.
//   orvo_startup_bench <helper program> <trivial program> <repetitions>
// (Linux or Windows paths). Prints one line per repetition and then the medians and their ratio:
//   run <i>: trivial <ms>  helper final event <ms> (<state>/<detail>)  helper ended <ms>
//   median trivial <ms>, helper final event <ms> (ratio <r>), helper ended <ms>
// The helper's final event in mode "0" is its only one; the run fails (exit code 1) if a run
// stores anything else than one event or the helper does not end with exit code 0.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvo_deployment.h"
#include "parent/orvo_parent.h"
#include "wine_path.h"

#include <windows.h>

namespace {

// A guard only: a run that takes this long is reported as a failure.
constexpr DWORD kRunGuardMs = 120000;

std::wstring programPath(const std::string& given) {
  if (!given.empty() && given.front() == '/') {
    return orvo::testing::windowsPath(given);
  }
  return std::wstring(given.begin(), given.end());
}

class Stopwatch {
 public:
  Stopwatch() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    frequency_ = static_cast<double>(frequency.QuadPart);
    QueryPerformanceCounter(&start_);
  }
  double milliseconds() const {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 / frequency_;
  }

 private:
  double frequency_ = 1;
  LARGE_INTEGER start_{};
};

double trivialRun(const std::wstring& program) {
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const Stopwatch watch;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    throw std::runtime_error("the trivial program cannot be started");
  }
  const DWORD waited = WaitForSingleObject(started.hProcess, kRunGuardMs);
  const double elapsed = watch.milliseconds();
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  if (waited != WAIT_OBJECT_0) {
    throw std::runtime_error("the trivial program did not end");
  }
  return elapsed;
}

struct HelperTimes {
  double finalEvent = 0;
  double ended = 0;
  std::string event;  // state/detail of the final event
};

HelperTimes helperRun(const std::wstring& program) {
  orvo::parent::Block block(orvo::deployment::kHandshakeToken);
  HelperTimes times;
  const Stopwatch watch;
  const orvo::parent::HelperProcess helper(block, program, orvo::parent::Mode::check);
  for (;;) {
    const auto snapshot = block.read();
    if (snapshot && !snapshot->stored().empty()) {
      times.finalEvent = watch.milliseconds();
      break;
    }
    if (helper.wait(0)) {
      throw std::runtime_error("the helper ended without an event");
    }
    if (watch.milliseconds() > kRunGuardMs) {
      throw std::runtime_error("the helper stored no event");
    }
    Sleep(1);
  }
  const auto code = helper.wait(kRunGuardMs);
  times.ended = watch.milliseconds();
  const auto snapshot = block.read();
  if (!code || *code != 0 || !snapshot || snapshot->stored().size() != 1 || !block.exited()) {
    throw std::runtime_error("the helper did not end with one event, `exited` and exit code 0");
  }
  times.event = std::string(snapshot->stored()[0].state) + "/" + snapshot->stored()[0].detail;
  return times;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::atoi(argv[3]) < 1) {
    std::fprintf(stderr, "usage: orvo_startup_bench <helper> <trivial program> <repetitions>\n");
    return 64;
  }
  try {
    const std::wstring helper = programPath(argv[1]);
    const std::wstring trivial = programPath(argv[2]);
    const int repetitions = std::atoi(argv[3]);
    // One unmeasured round first: the first start of each program loads its file into the cache.
    trivialRun(trivial);
    helperRun(helper);
    std::vector<double> trivialTimes, eventTimes, endTimes;
    for (int i = 1; i <= repetitions; ++i) {
      const double t = trivialRun(trivial);
      const HelperTimes h = helperRun(helper);
      std::printf(
          "run %d: trivial %.1f ms  helper final event %.1f ms (%s)  helper ended %.1f ms\n", i, t,
          h.finalEvent, h.event.c_str(), h.ended);
      std::fflush(stdout);
      trivialTimes.push_back(t);
      eventTimes.push_back(h.finalEvent);
      endTimes.push_back(h.ended);
    }
    const double t = median(trivialTimes);
    const double e = median(eventTimes);
    std::printf(
        "median of %d: trivial %.1f ms, helper final event %.1f ms (ratio %.2f), helper "
        "ended %.1f ms\n",
        repetitions, t, e, e / t, median(endTimes));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvo_startup_bench: %s\n", error.what());
    return 1;
  }
}
