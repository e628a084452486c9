// A helper program that a test starts, waits for, and can stop at any moment, as a crash or a
// power cut would: SIGKILL natively, TerminateProcess on Windows. Neither gives the child any
// chance to clean up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::testing {

struct ChildExit {
  bool killed = false;  // ended by kill(), not by itself
  int code = 0;         // its own exit code when it ended by itself (128 + signal for a crash)
};

class ChildProcess {
 public:
  // Starts `program` with `arguments`; throws std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();  // kills the child if it still runs, and waits for it
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t id() const { return id_; }
  // Ends the child at once, wherever it is (a child that already ended is left alone).
  void kill();
  // Waits for the child to end.
  ChildExit wait();

 private:
  long long handle_ = -1;  // pid, or the process HANDLE's value
  std::uint32_t id_ = 0;
  bool waited_ = false;
  bool kill_sent_ = false;
  ChildExit exit_;
};

// A path of the build tree (Linux form, as CMake knows it) as the test program sees it: unchanged
// natively, "Z:" + backslashes under Wine (whose drive Z: is the Linux root).
std::string build_tree_path(std::string_view linux_path);

}  // namespace orvo::testing
