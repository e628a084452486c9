// Starting a test's helper program and waiting for it, on the platform's own process API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvo::testing {

// A path of the build tree (Linux form, as CMake knows it) as the test program sees it: unchanged
// natively, "Z:" + backslashes under Wine (whose drive Z: is the Linux root).
std::string build_tree_path(std::string_view linux_path);

class ChildProcess {
 public:
  // Starts `program` with `arguments`; throws std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ChildProcess();  // waits for the child if it was not waited for
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child to end; its exit code.
  int wait();

 private:
  long long id_ = -1;  // pid, or the process HANDLE's value
  bool waited_ = false;
  int code_ = -1;
};

}  // namespace orvo::testing
