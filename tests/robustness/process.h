// A worker process of a robustness test that the test can stop at any moment, as a crash or a
// power cut would: SIGKILL natively, TerminateProcess on Windows. Neither gives the worker any
// chance to clean up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::robustness {

struct Exit {
  bool killed = false;  // ended by kill(), not by itself
  int code = 0;         // its own exit code when it ended by itself
};

class Process {
 public:
  // Starts `program` with `arguments`; throws std::runtime_error when it cannot be started.
  Process(const std::string& program, const std::vector<std::string>& arguments);
  ~Process();  // kills the process if it still runs, and waits for it
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::uint32_t id() const { return id_; }
  // Ends the process at once, wherever it is (a process that already ended is left alone).
  void kill();
  // Waits for the process to end.
  Exit wait();

 private:
  long long handle_ = -1;  // pid, or the process HANDLE's value
  std::uint32_t id_ = 0;
  bool waited_ = false;
  bool kill_sent_ = false;
  Exit exit_;
};

// A path of the build tree (Linux form, as CMake knows it) as this program sees it: unchanged
// natively, "Z:" + backslashes under Wine (whose drive Z: is the Linux root).
std::string build_tree_path(std::string_view linux_path);

}  // namespace orvo::robustness
