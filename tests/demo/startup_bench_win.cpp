// Start-up measurement (not a test): how long the helper takes in mode "0", beside two baselines
// started and timed the same way by the same parent in the same run: a program that does nothing
// (what Wine takes to start and end a program at all) and a bare GET of the same catalog from the
// same server with the helper's own download code (what the request alone costs). Each repetition
// runs all three, the first of them rotating, so that none is always first after the other two.
// Every time runs from just before CreateProcessW to the process's end.
//   orvo_startup_bench <helper program> <bare GET program> <trivial program> <repetitions>
// (Linux or Windows paths). Prints one line per repetition and then the medians and their ratios:
//   run <i>: trivial <ms>  bare GET <ms>  helper <ms> (<state>/<detail> of its event)
//   median of <n>: trivial <ms>, bare GET <ms>, helper <ms>
//   helper / bare GET <r>, bare GET / trivial <r>, helper / trivial <r>
//   helper - bare GET, median of the runs' differences: <ms>
//   helper / bare GET, median of the runs' ratios: <r>
// The helper's final event in mode "0" is its only one; the run fails (exit code 1) if a run
// stores anything else than one event, the helper does not end with exit code 0, or a baseline
// program ends with another exit code than 0 (a bare GET that failed is never timed).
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

// Starts `program` and waits for its end; `what` names it in failures.
double programRun(const std::wstring& program, const char* what) {
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const Stopwatch watch;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    throw std::runtime_error(std::string(what) + " cannot be started");
  }
  const DWORD waited = WaitForSingleObject(started.hProcess, kRunGuardMs);
  const double elapsed = watch.milliseconds();
  DWORD code = 1;
  const bool known = GetExitCodeProcess(started.hProcess, &code) != 0;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  if (waited != WAIT_OBJECT_0) {
    throw std::runtime_error(std::string(what) + " did not end");
  }
  if (!known || code != 0) {
    throw std::runtime_error(std::string(what) + " did not end with exit code 0");
  }
  return elapsed;
}

struct HelperTimes {
  double ended = 0;
  std::string event;  // state/detail of the final event
};

// The helper is waited for like the other programs, without looking at the block while it runs:
// polling the block (its lock) and the process every millisecond costs round trips to Wine's
// server, which the helper's own requests then wait behind. The block is read once it has ended.
HelperTimes helperRun(const std::wstring& program) {
  orvo::parent::Block block(orvo::deployment::kHandshakeToken);
  HelperTimes times;
  const Stopwatch watch;
  const orvo::parent::HelperProcess helper(block, program, orvo::parent::Mode::check);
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
  if (argc != 5 || std::atoi(argv[4]) < 1) {
    std::fprintf(stderr,
                 "usage: orvo_startup_bench <helper> <bare GET> <trivial program> "
                 "<repetitions>\n");
    return 64;
  }
  try {
    const std::wstring helper = orvo::testing::givenPath(argv[1]);
    const std::wstring bareGet = orvo::testing::givenPath(argv[2]);
    const std::wstring trivial = orvo::testing::givenPath(argv[3]);
    const int repetitions = std::atoi(argv[4]);
    // One unmeasured round first: the first start of each program loads its file into the cache.
    programRun(trivial, "the trivial program");
    programRun(bareGet, "the bare GET");
    helperRun(helper);
    std::vector<double> trivialTimes, getTimes, endTimes, addedTimes, ratioTimes;
    for (int i = 1; i <= repetitions; ++i) {
      double t = 0;
      double g = 0;
      HelperTimes h;
      for (int k = 0; k < 3; ++k) {
        switch ((i + k) % 3) {
          case 0:
            t = programRun(trivial, "the trivial program");
            break;
          case 1:
            g = programRun(bareGet, "the bare GET");
            break;
          default:
            h = helperRun(helper);
            break;
        }
      }
      std::printf("run %d: trivial %.1f ms  bare GET %.1f ms  helper %.1f ms (%s)\n", i, t, g,
                  h.ended, h.event.c_str());
      std::fflush(stdout);
      trivialTimes.push_back(t);
      getTimes.push_back(g);
      endTimes.push_back(h.ended);
      addedTimes.push_back(h.ended - g);
      ratioTimes.push_back(h.ended / g);
    }
    const double t = median(trivialTimes);
    const double g = median(getTimes);
    const double d = median(endTimes);
    std::printf("median of %d: trivial %.1f ms, bare GET %.1f ms, helper %.1f ms\n", repetitions, t,
                g, d);
    std::printf("helper / bare GET %.3f, bare GET / trivial %.2f, helper / trivial %.2f\n", d / g,
                g / t, d / t);
    // Pairs each helper run with the bare GET of the same repetition, so that a slow stretch of
    // the machine weighs on both sides of the difference alike.
    std::printf("helper - bare GET, median of the runs' differences: %.1f ms\n",
                median(addedTimes));
    // The same pairing as a ratio: the download's time varies from run to run (and a loaded
    // machine gives it two or more typical values), which moves the ratio of the medians more
    // than the paired one.
    std::printf("helper / bare GET, median of the runs' ratios: %.3f\n", median(ratioTimes));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvo_startup_bench: %s\n", error.what());
    return 1;
  }
}
