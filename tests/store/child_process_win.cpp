// Standard and project headers before <windows.h> (mingw's headers open extern "C" blocks).
#include <stdexcept>

#include "child_process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace orvo::testing {

namespace {
std::wstring wide(const std::string& text) {
  // Test paths and arguments are ASCII.
  return std::wstring(text.begin(), text.end());
}
}  // namespace

// "/tmp/a" becomes "Z:\tmp\a". The input must be absolute, since "Z:a" would name a path relative
// to that drive's current directory.
std::string build_tree_path(std::string_view linux_path) {
  std::string path = "Z:";
  for (char c : linux_path) {
    path.push_back(c == '/' ? '\\' : c);
  }
  return path;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  // The program is repeated as the first word because the child takes its argv[0] from this line;
  // the quotes keep paths with spaces whole.
  std::wstring command = L"\"" + wide(program) + L"\"";
  for (const auto& a : arguments) {
    command += L" \"" + wide(a) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, hence the mutable buffer.
  if (!CreateProcessW(wide(program).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(info.hThread);
  id_ = reinterpret_cast<long long>(info.hProcess);
}

ChildProcess::~ChildProcess() {
  if (!waited_) {
    wait();
  }
}

int ChildProcess::wait() {
  if (!waited_) {
    HANDLE process = reinterpret_cast<HANDLE>(id_);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    // Closed only after the exit code is read; later calls must use code_, as id_ no longer names
    // an open handle.
    CloseHandle(process);
    code_ = static_cast<int>(code);
    waited_ = true;
  }
  return code_;
}

}  // namespace orvo::testing
